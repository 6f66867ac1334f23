#include "api/controllers/TVeltoUserController.h"

#include "api/bodies/VeltoUserBodies.h"
#include "base/ExePath.h"
#include "config/TQuibIni22.h"

namespace corvan {
namespace {

TQuibIni22 Settings() { return TQuibIni22::DelServizio(); }

}  // namespace

Controller TVeltoUserController::Routes() {
  auto json = [](const char* name, const char* path, LoginCheck check, std::function<void(ActionContext&)> run) {
    return Action{name, "POST", path, "application/json", "", check, std::move(run)};
  };
  return Controller{"TVeltoUserController",
                    "/user",
                    {json("Login", "/login", LoginCheck::None, RunOn<TVeltoUserController, &TVeltoUserController::Login>()),
                     json("ElencoDitte", "/ditte", LoginCheck::UserId,
                          RunOn<TVeltoUserController, &TVeltoUserController::ElencoDitte>()),
                     json("SettaDitta", "/settaDitta", LoginCheck::UtenteId,
                          RunOn<TVeltoUserController, &TVeltoUserController::SettaDitta>())}};
}

void TVeltoUserController::Login(ActionContext& context) {
  auto request = context.BindBody<TVeltoUserLoginRequest>();
  TUserLogin login = Settings().LoginVeltoUser(request.Utente, request.Password);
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
