#pragma once
// The user routes' operations on the user directory, through a settings
// object of its own on the service's parameters file: login, the user's
// companies, and the company chosen. Directory errors propagate (the routes
// let them reach the web layer). One request's thread only.
//
// The login's policy is the agent's too: guessing is held back per caller
// address and user name (LoginThrottle::ForService) before any database is
// touched, every outcome feeds the throttle, and a valid login is recorded in
// the caller's login registry with the user's name, for the status page.

#include <string>

#include "agents/user/VeltoUserBodies.h"

namespace corvan {

class RegistroLogin;

// Who sends a request, as the web layer knows it: the client's address and the
// registry of logins the other routes check. The registry must outlive the
// call.
struct Chiamante {
  std::string indirizzo;
  RegistroLogin& registro;
};

class TAgentVeltoUser {
 public:
  // Status "1" with the user's id and last company when name and password
  // match, else "0"; "0" with the wait when the throttle holds the login back.
  TLoginResponse Login(const TVeltoUserLoginRequest& request, const Chiamante& chiamante);
  // Status "1" and the user's companies.
  TElencoDitteResponse ElencoDitte(const TSessione& request);
  // The company stored as the user's last; Status is the directory's answer.
  TResponse SettaDitta(const TSettaDittaRequest& request);
};

}  // namespace corvan
