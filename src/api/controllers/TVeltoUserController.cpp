#include "api/controllers/TVeltoUserController.h"

#include "agents/user/TAgentVeltoUser.h"
#include "agents/user/LoginThrottle.h"
#include "base/Misure.h"

namespace corvan {

Controller TVeltoUserController::Routes() {
  using A = TAgentVeltoUser;
  return Controller{
      "TVeltoUserController",
      "/user",
      {Action{"Login", "POST", "/login", "application/json", {}, LoginCheck::None,
              RunOn<TVeltoUserController, &TVeltoUserController::Login>()},
       OperazioneRotta<&A::ElencoDitte>("ElencoDitte", "/ditte", LoginCheck::UserId),
       Scrivente(OperazioneRotta<&A::SettaDitta>("SettaDitta", "/settaDitta", LoginCheck::UtenteId))}};
}

// Failures reach the web layer, as on the other user routes.
void TVeltoUserController::Login(ActionContext& context) {
  const auto request = context.BindBody<TVeltoUserLoginRequest>();
  const std::string& address = context.Request().clientAddress;
  // Guessing is held back per address and user name before any database is
  // touched; the outcome below feeds the throttle.
  if (long long wait = LoginThrottle::ForService().SecondsToWait(address, request.Utente); wait > 0) {
    misure::LoginRallentato();
    TLoginResponse refused("0");
    refused.Messaggio = LoginThrottle::RefusalText(wait);
    return context.RenderJson(refused);
  }
  const EsitoLogin esito = TAgentVeltoUser().Login(request);
  // The outcome of the login is known here, valid or not.
  LoginThrottle::ForService().Record(address, request.Utente, esito.valido);
  if (esito.valido) {
    context.Registro().Registra(address, esito.risposta.UserId);
    context.Registro().Nomi().Ricorda(esito.risposta.UserId, esito.nome);  // for the status page
  }
  context.RenderJson(esito.risposta);
}

}  // namespace corvan
