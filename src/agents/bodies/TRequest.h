#pragma once
#include <cstdint>
#include <string>

namespace corvan {

// Base of the request bodies of the warehouse routes.
struct TRequest {
  std::int32_t UtenteId = 0;  // user code, key of the user in the user directory
  std::string Ditta;          // company name, as the user's per-company sections name it

  template <class V>
  void Fields(V& v) {
    v("UtenteId", UtenteId);
    v("Ditta", Ditta);
  }
};

}  // namespace corvan
