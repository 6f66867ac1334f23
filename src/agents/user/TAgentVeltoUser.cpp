/*
 * Answers the user routes from the user directory, getting its settings object anew in each call
 * and keeping no state of its own. Login also ties the directory to the throttle and the caller's
 * registry, in a fixed order: wait, password check, outcome, registration.
 */
#include "agents/user/TAgentVeltoUser.h"

#include "agents/user/LoginThrottle.h"
#include "agents/user/RegistroLogin.h"
#include "base/Metrics.h"
#include "utenti/TQuibIni22.h"

namespace corvan {

TLoginResponse TAgentVeltoUser::Login(const TVeltoUserLoginRequest& request, const Chiamante& chiamante) {
  LoginThrottle& throttle = LoginThrottle::ForService();
  // A login refused here is not recorded, so trying again during the wait does not lengthen it.
  if (long long attesa = throttle.SecondsToWait(chiamante.indirizzo, request.Utente); attesa > 0) {
    metrics::LoginThrottled();
    TLoginResponse rifiutato(kLoginNonValido);
    rifiutato.Messaggio = LoginThrottle::RefusalText(attesa);
    return rifiutato;
  }
  const TUserLogin login = TQuibIni22::DelServizio().LoginVeltoUser(request.Utente, request.Password);
  // If LoginVeltoUser throws, this is not reached, and the attempt counts neither as a failure nor
  // as a success.
  throttle.Record(chiamante.indirizzo, request.Utente, login.Valido);
  TLoginResponse risposta(login.Valido ? kLoginValido : kLoginNonValido);
  risposta.UserId = login.Id;
  risposta.Ditta = login.Ditta;
  if (login.Valido) {
    chiamante.registro.Registra(chiamante.indirizzo, risposta.UserId);
    chiamante.registro.Nomi().Ricorda(risposta.UserId, login.Nome);
  }
  return risposta;
}

TElencoDitteResponse TAgentVeltoUser::ElencoDitte(const TSessione& request) {
  return TElencoDitteResponse(TQuibIni22::DelServizio().ElencoDitteUtente(request.UserId));
}

TResponse TAgentVeltoUser::SettaDitta(const TSettaDittaRequest& request) {
  return TResponse(TQuibIni22::DelServizio().SettaDittaUtente(request.UtenteId, request.Ditta));
}

}  // namespace corvan
