#include "api/JsonForm.h"

namespace corvan {
namespace detail {

void ThrowKind(std::string_view member, const char* expected, const Json& got) {
  std::string shown = got.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
  throw JsonBindError("Member \"" + std::string(member) + "\": expected " + expected + ", got " +
                      std::string(got.type_name()) + " " + shown);
}

}  // namespace detail

std::string DumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvan
