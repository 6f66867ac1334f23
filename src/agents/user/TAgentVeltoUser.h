#pragma once
// The user routes' operations on the user directory, through a settings
// object of its own on the service's parameters file: login, the user's
// companies, and the company chosen. Directory errors propagate (the routes
// let them reach the web layer). Recording a successful login is the web
// layer's: it knows the caller's address. One request's thread only.

#include "agents/user/VeltoUserBodies.h"

namespace corvan {

// A login's outcome: whether name and password matched, and the reply.
struct EsitoLogin {
  bool valido = false;
  TLoginResponse risposta;
  std::string nome;  // the user's NOMEUTENTE, read with the rest of its data
};

class TAgentVeltoUser {
 public:
  // Status "1" with the user's id and last company when name and password
  // match, else "0".
  EsitoLogin Login(const TVeltoUserLoginRequest& request);
  // Status "1" and the user's companies.
  TElencoDitteResponse ElencoDitte(const TSessione& request);
  // The company stored as the user's last; Status is the directory's answer.
  TResponse SettaDitta(const TSettaDittaRequest& request);
};

}  // namespace corvan
