/*
 * Resolves a request to an action by scanning the controllers in the order they were added; the
 * first action that fits on method, media types and path wins, and no fit gives an empty Match.
 */
#include "api/engine/RouteTable.h"

#include "base/CaseInsensitive.h"

namespace corvan {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool Accepts(std::string_view accept, std::string_view produces) {
  return accept.find("*/*") != std::string_view::npos || EqualsNoCase(MediaType(accept), produces);
}

}  // namespace

void RouteTable::Add(Controller controller) { controllers_.push_back(std::move(controller)); }

RouteTable::Match RouteTable::Find(const WebRequest& request) const {
  std::string_view path = request.path;
  for (const Controller& c : controllers_) {
    // A matching prefix does not settle the controller: if none of its actions fits, the scan
    // moves on to the next.
    if (!StartsWithNoCase(path, c.path)) continue;
    std::string_view rest = path.substr(c.path.size());
    for (const Action& a : c.actions) {
      if (request.method != a.method) continue;
      if (!a.consumes.empty() && !EqualsNoCase(MediaType(request.contentType), a.consumes)) continue;
      if (!Accepts(request.accept, a.produces)) continue;
      if (!EqualsNoCase(rest, a.path)) continue;
      // These point into controllers_, so a later Add can invalidate them.
      return Match{&c, &a};
    }
  }
  return Match{};
}

}  // namespace corvan

