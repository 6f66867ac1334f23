#pragma once
// Bodies of the user routes (login, company list, company choice).

#include <cstdint>
#include <string>
#include <vector>

#include "agents/bodies/TResponse.h"

namespace corvan {

// Status values of the login reply.
inline constexpr const char* kLoginValido = "1";
inline constexpr const char* kLoginNonValido = "0";  // also a login the throttle holds back


struct TVeltoUserLoginRequest {
  std::string Utente;    // user name as typed
  std::string Password;  // password as typed
  template <class V>
  void Fields(V& v) {
    v("Utente", Utente);
    v("Password", Password);
  }
};

struct TLoginResponse : TResponse {
  std::int32_t UserId = 0;  // 0 when no user matched
  std::string Ditta;        // the company chosen last
  using TResponse::TResponse;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("UserId", UserId);
    v("Ditta", Ditta);
  }
};

struct TSessione {
  std::int32_t UserId = 0;
  std::string Utente;
  std::string Ditta;
  std::string Password;
  template <class V>
  void Fields(V& v) {
    v("UserId", UserId);
    v("Utente", Utente);
    v("Ditta", Ditta);
    v("Password", Password);
  }
};

struct TElencoDitteResponse : TResponse {
  std::vector<std::string> Ditte;
  TElencoDitteResponse() = default;
  explicit TElencoDitteResponse(std::vector<std::string> elenco) : TResponse("1"), Ditte(std::move(elenco)) {}
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Ditte", Ditte);
  }
};

struct TSettaDittaRequest {
  std::int32_t UtenteId = 0;
  std::string Ditta;
  template <class V>
  void Fields(V& v) {
    v("UtenteId", UtenteId);
    v("Ditta", Ditta);
  }
};

}  // namespace corvan
