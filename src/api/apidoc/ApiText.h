#pragma once
// The words of the API description that neither the route table nor the
// bodies can give: what the document says as a whole, the web layer's own
// replies, and what the members of the bodies mean. A route's own sentence is
// on its route line (Action::summary).
//
// Every entry is optional: a body or member with no text here is described by
// its schema alone. The description's test refuses an entry that names a body
// or a member no route has (a text left behind by a rename).

#include <string>
#include <vector>

#include "api/engine/JsonForm.h"

namespace corvan::apidoc {

// The comment lines at the head of docs/api.yaml, each starting with "#".
extern const char* const kHeader;

// "info" (title and description; the version is the program's), "servers",
// and the parts of "components" that are the web layer's own: "schemas" (its
// error body), "parameters" and "headers" (the Idempotency-Key and the mark
// of a reply sent again).
Json Frame();

// When the web layer gives one of its own replies on a route.
enum class Given { Always, WithLogin, WhenWriting };

struct WebReplyText {
  int status;
  const char* name;  // its name under components/responses
  const char* description;
  Given given;
};
// In the order of their status.
extern const std::vector<WebReplyText> kWebReplies;

struct MemberText {
  const char* member;
  const char* text;
};

// Members that mean the same in every body that has them.
extern const std::vector<MemberText> kCommonMembers;

struct BodyText {
  const char* body;  // the class name
  const char* text;  // what the body is; a request's reading rule is added to it
  std::vector<MemberText> members;  // its members that mean something of their own here
};
extern const std::vector<BodyText> kBodies;

// The fixed text/plain replies of the JSON routes, and when they are given.
struct PlainTextWhen {
  const char* text;
  const char* when;
};
extern const std::vector<PlainTextWhen> kPlainTexts;

}  // namespace corvan::apidoc
