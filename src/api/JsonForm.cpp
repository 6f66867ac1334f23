#include "api/JsonForm.h"

namespace corvan {
namespace detail {

// Names the member and the kind it had, never its value: the message reaches
// the log and the reply, and the member may be a password.
void ThrowKind(std::string_view member, const char* expected, const Json& got) {
  throw JsonBindError("Member \"" + std::string(member) + "\": expected " + expected + ", got " +
                      std::string(got.type_name()));
}

}  // namespace detail

std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvan
