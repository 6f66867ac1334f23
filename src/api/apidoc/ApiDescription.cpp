/*
 * Builds the OpenAPI document from the route table, the fixed frame and the word tables.
 * Operations are built first, because each one hands the shared schema set to its bodies' request
 * and reply functions; only after the last route are the collected schemas read, given their words
 * and placed under components. Operations point to shared replies, parameters and headers by
 * "$ref", so the names used there must match the keys filled in at the end. A route that can't be
 * described stops the whole build with an exception.
 */
#include "api/apidoc/ApiDescription.h"

#include <map>
#include <stdexcept>

#include "Version.h"
#include "api/apidoc/ApiText.h"

namespace corvan {
namespace {

constexpr const char* kJsonMediaType = "application/json";
constexpr const char* kRequestRule =
    "Absent members, and members sent as null, keep their defaults (0, empty, false); undeclared members are "
    "ignored.";
constexpr const char* kLeftOut = "Left out when empty.";

std::string Joined(const std::string& first, const std::string& second) {
  return first.empty() ? second : second.empty() ? first : first + " " + second;
}

// `schema` with its description where a reader looks for it: first in an
// object's schema; in a member's after its type and format, before what it
// holds (items, anyOf).
Json Described(const Json& schema, const std::string& text) {
  // No text leaves the schema without a description. Otherwise an array member {type, items}
  // becomes {type, description, items}, and a plain {type} gets it at the end. The placing relies
  // on Json keeping its keys in the order they are added.
  if (text.empty()) return schema;
  const bool object = schema.contains("properties");
  Json out = Json::object();
  bool placed = false;
  for (const auto& [key, value] : schema.items()) {
    if (!placed && (object || key == "items" || key == "anyOf" || key == "$ref")) {
      out["description"] = text;
      placed = true;
    }
    out[key] = value;
  }
  if (!placed) out["description"] = text;
  return out;
}

// The words of the bodies, looked up by class and member.
class Words {
 public:
  Words() {
    for (const auto& m : apidoc::kCommonMembers) common_[m.member] = m.text;
    for (const auto& b : apidoc::kBodies) {
      bodies_[b.body] = b.text;
      for (const auto& m : b.members) own_[{b.body, m.member}] = m.text;
    }
  }
  std::string Body(const std::string& body) const {
    auto it = bodies_.find(body);
    return it == bodies_.end() ? std::string() : it->second;
  }
  // The body's own words win over the common ones: "Ubicazione" reads "Location." in
  // TInventarioInfoArticoloSuppl, but "The location to assign." in a body with no entry of its own
  // for it. A member found in neither table gives an empty text, and so no description.
  std::string Member(const std::string& body, const std::string& member) const {
    if (auto it = own_.find({body, member}); it != own_.end()) return it->second;
    auto it = common_.find(member);
    return it == common_.end() ? std::string() : it->second;
  }

 private:
  std::map<std::string, std::string> common_;
  std::map<std::string, std::string> bodies_;
  std::map<std::pair<std::string, std::string>, std::string> own_;
};

Json BodySchema(const std::string& name, const Json& schema, BodyRole role, const Words& words) {
  std::string text = words.Body(name);
  if (role == BodyRole::Request) text = Joined(text, kRequestRule);
  Json properties = Json::object();
  for (const auto& [member, memberSchema] : schema.at("properties").items()) {
    std::string memberText = words.Member(name, member);
    // The type is compared as Json because it need not be a single string: a member that may be
    // null can list several types, and asking for a string would throw on that. A schema without
    // "type" gives null, which doesn't match.
    if (role == BodyRole::Reply && memberSchema.value("type", Json()) == "array")
      memberText = Joined(memberText, kLeftOut);
    properties[member] = Described(memberSchema, memberText);
  }
  Json out = schema;
  // The member must stay named "properties": Described takes its presence as the sign of an object
  // schema and puts the text first.
  out["properties"] = std::move(properties);
  return Described(out, text);
}

Json TextSchema(const std::vector<std::string>& texts) {
  return Json{{"type", "string"}, {"enum", texts}};
}

std::string PlainTextsText(const std::vector<std::string>& texts) {
  std::string said;
  for (const std::string& text : texts) {
    // A text without an entry in kPlainTexts is still described, starting with "Or". "Ditta
    // mancante" has one and gives: When Ditta is empty: the bare text "Ditta mancante" as
    // text/plain.
    std::string when = "Or";
    for (const auto& p : apidoc::kPlainTexts)
      if (text == p.text) when = p.when;
    said = Joined(said, when + ": the bare text \"" + text + "\" as text/plain.");
  }
  return said;
}

// Describes one action, and adds to `schemas` through the action's bodies as it goes. The path
// must begin with a slash, which is cut off for the tag; ApiDescription cuts its tag list the same
// way, so the two agree.
Json Operation(const Controller& controller, const Action& action, SchemaSet& schemas) {
  const std::string route = action.method + " " + controller.path + action.path;
  if (action.summary.empty()) throw std::logic_error(route + " has no summary on its route line");
  Json op = Json::object();
  op["operationId"] = controller.name + "." + action.name;
  op["tags"] = Json::array({controller.path.substr(1)});
  std::string summary = action.summary;
  if (action.produces != kJsonMediaType) summary = Joined(summary, "Needs Accept */* or " + action.produces + ".");
  if (!action.consumes.empty()) summary = Joined(summary, "Content-Type must be " + action.consumes + ".");
  op["summary"] = summary;
  // A writing action shows in four places that belong together: this mark, the header parameter,
  // the replayed header of the 200 reply and the replies given only when writing.
  if (action.scrive) op["x-idempotency-key"] = true;
  if (action.login == LoginCheck::UserId) op["x-login"] = "UserId";
  if (action.login == LoginCheck::UtenteId) op["x-login"] = "UtenteId";
  if (action.scrive) op["parameters"] = Json::array({Json{{"$ref", "#/components/parameters/IdempotencyKey"}}});
  if (!action.consumes.empty()) op["x-consumes"] = action.consumes;

  Json ok = Json::object();
  Json content = Json::object();
  // Three cases: with bodies, a JSON request and reply, plus text/plain when the action has fixed
  // texts; without bodies, a POST or a JSON producer is refused; what remains, such as a GET
  // producing text/plain, is described by its fixed texts alone.
  if (action.bodies) {
    op["requestBody"] = Json{{"required", true},
                             {"content", Json{{kJsonMediaType, Json{{"schema", action.bodies.request(schemas)}}}}}};
    ok["description"] = Joined("The reply; see Status.", PlainTextsText(action.plainTexts));
    content[kJsonMediaType] = Json{{"schema", action.bodies.reply(schemas)}};
    if (!action.plainTexts.empty()) content["text/plain"] = Json{{"schema", TextSchema(action.plainTexts)}};
  } else if (action.method == "POST" || action.produces == kJsonMediaType) {
    throw std::logic_error(route + " has no request and reply bodies on its route line");
  } else {
    ok["description"] = "The fixed text.";
    content[action.produces] = Json{{"schema", TextSchema(action.plainTexts)}};
  }
  ok["content"] = std::move(content);
  if (action.scrive)
    ok["headers"] = Json{{"Idempotency-Replayed", Json{{"$ref", "#/components/headers/IdempotencyReplayed"}}}};

  Json responses = Json::object();
  responses["200"] = std::move(ok);
  // Replies the action can't give are left out. One with neither login check nor writing loses
  // 403, 409 and 422 and keeps the other seven.
  for (const auto& reply : apidoc::kWebReplies) {
    if (reply.given == apidoc::Given::WithLogin && action.login == LoginCheck::None) continue;
    if (reply.given == apidoc::Given::WhenWriting && !action.scrive) continue;
    responses[std::to_string(reply.status)] = Json{{"$ref", std::string("#/components/responses/") + reply.name}};
  }
  op["responses"] = std::move(responses);
  return op;
}

// OpenAPI names the methods of a path in lower case, so "POST" becomes "post". The cast to
// unsigned char is needed because std::tolower is undefined for negative values.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

Json ApiDescription(const RouteTable& routes) {
  const Json frame = apidoc::Frame();
  Json doc = Json::object();
  doc["openapi"] = "3.1.0";
  doc["info"] = Json{{"title", frame.at("info").at("title")},
                     {"version", CORVAN_VERSION_TEXT},
                     {"description", frame.at("info").at("description")}};
  doc["servers"] = frame.at("servers");

  SchemaSet schemas;
  Json tags = Json::array();
  Json paths = Json::object();
  for (const Controller& controller : routes.Controllers()) {
    tags.push_back(Json{{"name", controller.path.substr(1)}});
    // Actions sharing a path but not a method end up side by side under the same path entry.
    for (const Action& action : controller.actions)
      paths[controller.path + action.path][Lower(action.method)] = Operation(controller, action, schemas);
  }
  doc["tags"] = std::move(tags);
  doc["paths"] = std::move(paths);

  const Words words;
  Json components = Json::object();
  // Starts from the frame's own schemas, since the shared replies below refer to ErroreWeb, which
  // comes from there and not from a route's bodies.
  Json described = frame.at("schemas");
  for (const auto& [name, schema] : schemas.Schemas().items())
    described[name] = BodySchema(name, schema, schemas.RoleOf(name), words);
  components["schemas"] = std::move(described);

  // Keyed by the same reply names that Operation writes into its references. Every entry is
  // defined here, whether or not a route uses it.
  Json replies = Json::object();
  for (const auto& reply : apidoc::kWebReplies) {
    replies[reply.name] = Json{
        {"description", reply.description},
        {"content",
         Json{{kJsonMediaType, Json{{"schema", Json{{"$ref", "#/components/schemas/ErroreWeb"}}}}},
              {"text/html",
               Json{{"schema",
                     Json{{"type", "string"},
                          {"description",
                           "A page: the status and reason as its title and heading, the message as a paragraph."}}}}},
              {"text/plain",
               Json{{"schema",
                     Json{{"type", "string"}, {"description", "One line: \"<status> <reason>: <message>\"."}}}}}}}};
  }
  components["responses"] = std::move(replies);
  components["parameters"] = frame.at("parameters");
  components["headers"] = frame.at("headers");
  doc["components"] = std::move(components);
  return doc;
}

std::string ApiYaml(const RouteTable& routes) {
  // The header text has no line end of its own, so one is added; without it the opening brace
  // would fall into the last comment line.
  return std::string(apidoc::kHeader) + "\n" + ApiDescription(routes).dump(2) + "\n";
}

}  // namespace corvan
