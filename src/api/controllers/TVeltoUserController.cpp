#include "api/controllers/TVeltoUserController.h"

#include "agents/user/TAgentVeltoUser.h"

namespace corvan {

Controller TVeltoUserController::Routes() {
  using A = TAgentVeltoUser;
  return Controller{
      "TVeltoUserController",
      "/user",
      {Action{"Login", "POST", "/login", "application/json", {}, LoginCheck::None,
              RunOn<TVeltoUserController, &TVeltoUserController::Login>()},
       OperazioneWeb<&A::ElencoDitte>("ElencoDitte", "/ditte", LoginCheck::UserId),
       OperazioneWeb<&A::SettaDitta>("SettaDitta", "/settaDitta", LoginCheck::UtenteId)}};
}

// Failures reach the web layer, as on the other user routes.
void TVeltoUserController::Login(ActionContext& context) {
  const auto request = context.BindBody<TVeltoUserLoginRequest>();
  const EsitoLogin esito = TAgentVeltoUser().Login(request);
  // The outcome of the login is known here, valid or not.
  if (esito.valido) context.Registro().Registra(context.Request().clientAddress, esito.risposta.UserId);
  context.RenderJson(esito.risposta);
}

}  // namespace corvan
