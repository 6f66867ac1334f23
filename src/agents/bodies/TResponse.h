#pragma once
#include <string>

namespace corvan {

// The Status of a reply whose operation failed; Messaggio says why.
inline constexpr const char* kStatusFallito = "-1";


// Base of every JSON reply. Status is always written as a JSON string.
struct TResponse {
  std::string Status;
  std::string Messaggio;

  TResponse() = default;
  explicit TResponse(std::string status) : Status(std::move(status)) {}
  explicit TResponse(int status) : Status(std::to_string(status)) {}
  explicit TResponse(const char* status) : Status(status) {}

  template <class V>
  void Fields(V& v) {
    v("Status", Status);
    v("Messaggio", Messaggio);
  }
};

}  // namespace corvan
