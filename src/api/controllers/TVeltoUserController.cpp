#include "api/controllers/TVeltoUserController.h"

#include "agents/user/TAgentVeltoUser.h"

namespace corvan {

Controller TVeltoUserController::Routes() {
  using A = TAgentVeltoUser;
  return Controller{"TVeltoUserController",
                    "/user",
                    {OperazioneDelChiamante<&A::Login>("Login", "/login", LoginCheck::None),
                     OperazioneRotta<&A::ElencoDitte>("ElencoDitte", "/ditte", LoginCheck::UserId),
                     Scrivente(OperazioneRotta<&A::SettaDitta>("SettaDitta", "/settaDitta", LoginCheck::UtenteId))}};
}

}  // namespace corvan
