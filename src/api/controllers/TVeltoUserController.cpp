#include "api/controllers/TVeltoUserController.h"

#include "agents/user/VeltoUserBodies.h"
#include "api/LoginThrottle.h"
#include "base/ExePath.h"
#include "config/TQuibIni22.h"

namespace corvan {
namespace {

TQuibIni22 Settings() { return TQuibIni22::DelServizio(); }

}  // namespace

Controller TVeltoUserController::Routes() {
  using C = TVeltoUserController;
  return Controller{"TVeltoUserController",
                    "/user",
                    {JsonPost<C, &C::Login>("Login", "/login", LoginCheck::None),
                     JsonPost<C, &C::ElencoDitte>("ElencoDitte", "/ditte", LoginCheck::UserId),
                     JsonPost<C, &C::SettaDitta>("SettaDitta", "/settaDitta", LoginCheck::UtenteId)}};
}

void TVeltoUserController::Login(ActionContext& context) {
  auto request = context.BindBody<TVeltoUserLoginRequest>();
  const std::string& address = context.Request().clientAddress;
  if (long long wait = LoginThrottle::ForService().SecondsToWait(address, request.Utente); wait > 0) {
    TLoginResponse refused("0");
    refused.Messaggio = LoginThrottle::RefusalText(wait);
    return context.RenderJson(refused);
  }
  TUserLogin login = Settings().LoginVeltoUser(request.Utente, request.Password);
  LoginThrottle::ForService().Record(address, request.Utente, login.Valido);
  TLoginResponse reply(login.Valido ? "1" : "0");
  reply.UserId = login.Id;
  reply.Ditta = login.Ditta;
  if (login.Valido) context.Registro().Registra(context.Request().clientAddress, reply.UserId);
  context.RenderJson(reply);
}

void TVeltoUserController::ElencoDitte(ActionContext& context) {
  auto request = context.BindBody<TSessione>();
  context.RenderJson(TElencoDitteResponse(Settings().ElencoDitteUtente(request.UserId)));
}

void TVeltoUserController::SettaDitta(ActionContext& context) {
  auto request = context.BindBody<TSettaDittaRequest>();
  context.RenderJson(TResponse(Settings().SettaDittaUtente(request.UtenteId, request.Ditta)));
}

}  // namespace corvan
