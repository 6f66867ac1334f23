#include "agents/user/TAgentVeltoUser.h"

#include "config/TQuibIni22.h"

namespace corvan {

EsitoLogin TAgentVeltoUser::Login(const TVeltoUserLoginRequest& request) {
  const TUserLogin login = TQuibIni22::DelServizio().LoginVeltoUser(request.Utente, request.Password);
  EsitoLogin esito{login.Valido, TLoginResponse(login.Valido ? "1" : "0")};
  esito.risposta.UserId = login.Id;
  esito.risposta.Ditta = login.Ditta;
  esito.nome = login.Nome;
  return esito;
}

TElencoDitteResponse TAgentVeltoUser::ElencoDitte(const TSessione& request) {
  return TElencoDitteResponse(TQuibIni22::DelServizio().ElencoDitteUtente(request.UserId));
}

TResponse TAgentVeltoUser::SettaDitta(const TSettaDittaRequest& request) {
  return TResponse(TQuibIni22::DelServizio().SettaDittaUtente(request.UtenteId, request.Ditta));
}

}  // namespace corvan
