#include "api/ActionContext.h"

#include "api/HttpError.h"
#include "base/IniFile.h"

namespace corvan {

std::string_view MediaType(std::string_view value) {
  value = value.substr(0, value.find_first_of(",;"));
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

void ActionContext::CheckBodyContentType() const {
  // Only the text before ";" names the reader here (a "," is part of the type).
  std::string_view type = request_.contentType;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  if (EqualsNoCase(type, "application/json")) return;
  // The page renderer is registered for text/html but cannot read bodies.
  if (EqualsNoCase(type, "text/html")) throw BodyBindingError("Not Implemented");
  throw BodyBindingError("Body ContentType \"" + request_.contentType + "\" not supported");
}

}  // namespace corvan
