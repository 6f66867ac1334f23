#include "api/engine/ActionContext.h"

#include "api/engine/HttpError.h"
#include "base/CaseInsensitive.h"
#include "base/Text.h"

namespace corvan {

std::string_view MediaType(std::string_view value) { return Trim(value.substr(0, value.find_first_of(",;"))); }

void ActionContext::CheckBodyContentType() const {
  // Only the text before ";" names the reader here (a "," is part of the type).
  std::string_view type = Trim(std::string_view(request_.contentType).substr(0, request_.contentType.find(';')));
  if (EqualsNoCase(type, "application/json")) return;
  // The page renderer is registered for text/html but cannot read bodies.
  if (EqualsNoCase(type, "text/html")) throw BodyBindingError("Not Implemented");
  // The message names the header as the client sent it; only printable ASCII
  // of it, and at most 80 characters, goes back into the reply and the log.
  const std::string mostrato = TextForMessage(request_.contentType, TextRule::PrintableAsciiOnly, 80);
  throw BodyBindingError("Body ContentType \"" + mostrato + "\" not supported");
}

}  // namespace corvan
