/*
 * One GET route that renders a constant, with no body bound and no agent called.
 */
#include "api/controllers/TConnessioneController.h"

namespace corvan {
namespace {

// Used both for the reply and for the route's plainTexts, so the text declared and the text sent
// cannot drift apart.
constexpr const char* kConnectionTestText = "CorvanLinkRestDemo01";

}  // namespace

Controller TConnessioneController::Routes() {
  // Designated initialisers must follow the order in which Action declares its members.
  // LoginCheck::None lets the engine skip the registry lookup.
  return Controller{
      .name = "TConnessioneController",
      .path = "/connessione",
      .actions = {Action{.name = "TestConnessioneCorvanLink",
                         .method = "GET",
                         .path = "/TestConnessioneCorvanLink",
                         .produces = "text/plain",
                         .login = LoginCheck::None,
                         .run = RunOn<TConnessioneController, &TConnessioneController::TestConnessioneCorvanLink>(),
                         .summary = "Connection test: answers whatever the state of the databases.",
                         .plainTexts = {kConnectionTestText}}}};
}

void TConnessioneController::TestConnessioneCorvanLink(ActionContext& context) {
  context.RenderText(kConnectionTestText);
}

}  // namespace corvan
