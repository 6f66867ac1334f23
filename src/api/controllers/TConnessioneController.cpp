/*
 * Declares a single GET route and its action, which replies with a constant text and reads nothing
 * from the request.
 */
#include "api/controllers/TConnessioneController.h"

namespace corvan {

Controller TConnessioneController::Routes() {
  // LoginCheck::None lets a terminal call this before anyone has logged in; the fixed reply
  // depends on no user or company.
  return Controller{
      .name = "TConnessioneController",
      .path = "/connessione",
      .actions = {Action{.name = "TestConnessioneCorvanLink",
                         .method = "GET",
                         .path = "/TestConnessioneCorvanLink",
                         .produces = "text/plain",
                         .login = LoginCheck::None,
                         .run = RunOn<TConnessioneController, &TConnessioneController::TestConnessioneCorvanLink>()}}};
}

void TConnessioneController::TestConnessioneCorvanLink(ActionContext& context) {
  context.RenderText("CorvanLinkRestDemo01");
}

}  // namespace corvan
