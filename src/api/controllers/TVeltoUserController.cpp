/*
 * Publishes login, company list and company choice; login comes first, since the other two are
 * refused with 403 until the caller's address is registered for the user.
 */
#include "api/controllers/TVeltoUserController.h"

#include "agents/user/TAgentVeltoUser.h"

namespace corvan {

Controller TVeltoUserController::Routes() {
  using A = TAgentVeltoUser;
  // The login check names the body member that holds the user code: ElencoDitte is looked up by
  // UserId, SettaDitta by UtenteId. A wrong choice would look up the wrong member.
  return Controller{
      "TVeltoUserController",
      "/user",
      {OperazioneDelChiamante<&A::Login>("Login", "/login",
                                         "Logs a user in against the user directory; a valid login admits the "
                                         "terminal's address for that user.",
                                         LoginCheck::None),
       OperazioneRotta<&A::ElencoDitte>("ElencoDitte", "/ditte", "The companies the user may work on.",
                                        LoginCheck::UserId),
       Scrivente(OperazioneRotta<&A::SettaDitta>(
           "SettaDitta", "/settaDitta", "Records the company chosen. Status \"1\" done, \"-1\" settings file missing.",
           LoginCheck::UtenteId))}};
}

}  // namespace corvan
