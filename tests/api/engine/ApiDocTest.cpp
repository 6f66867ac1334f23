// docs/api.yaml, the description of the routes for terminal developers, held
// against the code: the route table in both directions; the file against what
// its generator (api/apidoc) writes from the route table and the bodies; and
// a request and a reply of every JSON route, filled from the body classes'
// Fields and written by the service's own JSON writer, checked against the
// schema the document gives.
//
// The document is YAML in its JSON form: with its "#" comment lines dropped it
// is read as JSON. The checker below knows exactly the schema keywords the
// document uses and refuses any other, so a keyword it would not check cannot
// slip in.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"
#include "agents/checkcarico/CheckCaricoBodies.h"
#include "agents/fastddt/FastDDTBodies.h"
#include "agents/inventory/InventarioBodies.h"
#include "agents/posizarticoli/PosizArticoliBodies.h"
#include "agents/user/VeltoUserBodies.h"
#include "api/engine/ActionContext.h"
#include "api/engine/Engine.h"
#include "api/engine/JsonForm.h"
#include "api/engine/TAppWebModule.h"
#include "api/apidoc/ApiDescription.h"
#include "api/apidoc/ApiText.h"

namespace corvan {
namespace {

using nlohmann::json;

json LoadDoc() {
  std::ifstream in(CORVAN_SOURCE_DIR "/docs/api.yaml");
  std::string text, line;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') continue;
    text += line + "\n";
  }
  return json::parse(text);
}

const json& Doc() {
  static const json doc = LoadDoc();
  return doc;
}

// "#/components/schemas/X" and the like.
const json& Resolve(const json& node) {
  if (!node.is_object() || !node.contains("$ref")) return node;
  std::string ref = node["$ref"].get<std::string>();
  if (ref.rfind("#/", 0) != 0) throw std::runtime_error("reference outside the document: " + ref);
  return Resolve(Doc().at(json::json_pointer(ref.substr(1))));
}

// Checks `value` against `schema`. `whole`: every declared member must be
// present too (the sample fills everything). Faults are appended to `faults`.
void Check(const json& schemaNode, const json& value, const std::string& at, bool whole,
           std::vector<std::string>& faults) {
  static const std::set<std::string> known = {"$ref",     "type",  "format", "description", "properties",
                                              "required", "items", "minItems", "anyOf",     "enum",
                                              "additionalProperties"};
  const json& schema = Resolve(schemaNode);
  for (const auto& [key, _] : schema.items())
    if (!known.count(key)) faults.push_back(at + ": schema keyword the checker does not know: " + key);
  auto fault = [&](const std::string& what) { faults.push_back(at + ": " + what + ", got " + value.dump()); };

  // anyOf: one of the schemas matches. When none does, the faults shown are
  // those of the first schema other than the one of null (which a value that
  // is not null would only fail for being so).
  if (schema.contains("anyOf")) {
    std::optional<std::vector<std::string>> shown;
    for (const json& part : schema["anyOf"]) {
      std::vector<std::string> own;
      Check(part, value, at, whole, own);
      if (own.empty()) return;
      const bool soloNull = Resolve(part).value("type", json()) == "null";
      if (!shown.has_value() && !soloNull) shown = own;
    }
    if (!shown.has_value()) shown = std::vector<std::string>{at + ": not null, got " + value.dump()};
    faults.insert(faults.end(), shown->begin(), shown->end());
    return;
  }
  // "type" is one type, or a type and "null".
  std::string type;
  bool nullable = false;
  if (schema.contains("type")) {
    if (schema["type"].is_array()) {
      for (const json& t : schema["type"]) {
        if (t == "null") nullable = true;
        else if (type.empty()) type = t;
        else fault("more than one type besides null");
      }
    } else {
      type = schema["type"];
      nullable = type == "null";
    }
  }
  if (value.is_null()) {
    if (!nullable) fault("null where the schema does not allow it");
    return;
  }
  if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
    fault("a value outside the enum");
  if (type.empty()) return;
  const std::string format = schema.value("format", "");
  if (type == "string") {
    if (!value.is_string()) return fault("not a string");
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    if (format == "date" && !std::regex_match(value.get<std::string>(), date)) fault("not a date YYYY-MM-DD");
  } else if (type == "integer") {
    if (!value.is_number_integer()) return fault("not an integer");
    if (format == "int32" && (value.get<long long>() < INT32_MIN || value.get<long long>() > INT32_MAX))
      fault("out of the 32-bit range");
  } else if (type == "number") {
    if (!value.is_number()) fault("not a number");
  } else if (type == "boolean") {
    if (!value.is_boolean()) fault("not a boolean");
  } else if (type == "array") {
    if (!value.is_array()) return fault("not an array");
    if (value.size() < schema.value("minItems", 0u)) fault("fewer elements than minItems");
    for (size_t i = 0; i < value.size(); ++i)
      Check(schema.at("items"), value[i], at + "[" + std::to_string(i) + "]", whole, faults);
  } else if (type == "object") {
    if (!value.is_object()) return fault("not an object");
    const json& props = schema.at("properties");
    for (const json& name : schema.value("required", json::array()))
      if (!value.contains(name.get<std::string>())) fault("required member " + name.get<std::string>() + " missing");
    for (const auto& [name, member] : value.items()) {
      if (!props.contains(name)) fault("undeclared member " + name);
      else Check(props[name], member, at + "." + name, whole, faults);
    }
    if (whole)
      for (const auto& [name, _] : props.items())
        if (!value.contains(name)) fault("declared member " + name + " not written by the code");
  } else if (type == "null") {
    fault("not null");
  } else {
    fault("unknown type " + type);
  }
}

std::vector<std::string> Faults(const json& schema, const json& value, bool whole) {
  std::vector<std::string> faults;
  Check(schema, value, "$", whole, faults);
  return faults;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  for (const auto& [k, _] : object.items()) keys.insert(k);
  return keys;
}

// ---- the route table, both ways --------------------------------------------

TEST(ApiDocTest, EveryRouteOfTheTableIsDescribedAsItIsDeclared) {
  const json& paths = Doc().at("paths");
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  int count = 0;
  for (const Controller& controller : routes.Controllers()) {
    for (const Action& action : controller.actions) {
      ++count;
      const std::string path = controller.path + action.path;
      const std::string method = Lower(action.method);
      SCOPED_TRACE(action.method + " " + path);
      ASSERT_TRUE(paths.contains(path) && paths[path].contains(method)) << "not described";
      const json& op = paths[path][method];
      EXPECT_EQ(op.value("operationId", ""), controller.name + "." + action.name);

      const json& content = op.at("responses").at("200").at("content");
      EXPECT_TRUE(content.contains(action.produces)) << content.dump();
      for (const auto& [type, _] : content.items())
        EXPECT_TRUE(type == action.produces || type == "text/plain") << type;

      EXPECT_EQ(op.value("x-consumes", ""), action.consumes);
      if (action.method == "POST") {
        const json& body = op.at("requestBody").at("content");
        EXPECT_EQ(Keys(body), std::set<std::string>{"application/json"});
      } else {
        EXPECT_FALSE(op.contains("requestBody"));
      }

      const char* login = action.login == LoginCheck::UserId     ? "UserId"
                          : action.login == LoginCheck::UtenteId ? "UtenteId"
                                                                 : "";
      EXPECT_EQ(op.value("x-login", ""), login);
      EXPECT_EQ(op.at("responses").contains("403"), action.login != LoginCheck::None);
      // The web layer's own replies, which any request may get.
      for (const char* status : {"400", "404", "408", "413", "431", "500", "503"})
        EXPECT_TRUE(op.at("responses").contains(status)) << status;

      // The routes that write take the Idempotency-Key header and say how
      // its refusals are answered.
      EXPECT_EQ(op.value("x-idempotency-key", false), action.scrive);
      for (const char* status : {"409", "422"})
        EXPECT_EQ(op.at("responses").contains(status), action.scrive) << status;
      EXPECT_EQ(op.contains("parameters"), action.scrive);
    }
  }
  // As many as the document describes: none is left out of the walk.
  int described = 0;
  for (const auto& [_, item] : paths.items()) described += static_cast<int>(item.size());
  EXPECT_EQ(count, described);
}

TEST(ApiDocTest, EveryRouteDescribedIsInTheTable) {
  std::set<std::pair<std::string, std::string>> table;
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  for (const Controller& controller : routes.Controllers())
    for (const Action& action : controller.actions) table.insert({Lower(action.method), controller.path + action.path});

  int described = 0;
  for (const auto& [path, item] : Doc().at("paths").items()) {
    for (const auto& [method, _] : item.items()) {
      ++described;
      EXPECT_TRUE(table.count({method, path})) << method << " " << path << " is not a route of the service";
    }
  }
  EXPECT_EQ(described, static_cast<int>(table.size()));
}

// ---- the file and its generator ---------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The routes whose request or reply refers to the schema `name`, directly or
// through other schemas.
std::string RoutesUsing(const json& doc, const std::string& name) {
  std::function<bool(const json&, std::set<std::string>&)> uses = [&](const json& node, std::set<std::string>& seen) {
    if (node.is_object()) {
      if (node.contains("$ref")) {
        const std::string ref = node["$ref"];
        const std::string prefix = "#/components/schemas/";
        if (ref.rfind(prefix, 0) == 0) {
          const std::string target = ref.substr(prefix.size());
          if (target == name) return true;
          if (seen.insert(target).second && doc["components"]["schemas"].contains(target) &&
              uses(doc["components"]["schemas"][target], seen))
            return true;
        }
      }
      for (const auto& [_, v] : node.items())
        if (uses(v, seen)) return true;
    } else if (node.is_array()) {
      for (const auto& v : node)
        if (uses(v, seen)) return true;
    }
    return false;
  };
  std::string routes;
  for (const auto& [path, item] : doc["paths"].items())
    for (const auto& [method, op] : item.items()) {
      std::set<std::string> seen;
      if (uses(op, seen)) routes += (routes.empty() ? "" : ", ") + method + " " + path;
    }
  return routes.empty() ? "no route" : routes;
}

// docs/api.yaml is what the generator writes from the route table and the
// bodies: a route or a body changed without `cmake --build build --target
// api_yaml` fails here, named.
TEST(ApiDocTest, TheFileIsWhatTheGeneratorWritesFromTheRoutesAndTheBodies) {
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  const json generated = json::parse(ApiDescription(routes).dump());
  const json& file = Doc();
  const char* again = " (run: cmake --build build --target api_yaml)";
  for (const auto& [path, item] : generated.at("paths").items())
    for (const auto& [method, op] : item.items()) {
      const bool described = file["paths"].contains(path) && file["paths"][path].contains(method);
      EXPECT_TRUE(described && file["paths"][path][method] == op)
          << method << " " << path << ": docs/api.yaml says otherwise than the route table" << again;
    }
  for (const auto& [name, schema] : generated.at("components").at("schemas").items()) {
    const bool described = file["components"]["schemas"].contains(name);
    EXPECT_TRUE(described && file["components"]["schemas"][name] == schema)
        << "schema " << name << " of " << RoutesUsing(generated, name)
        << ": docs/api.yaml says otherwise than the body's Fields" << again;
  }
  for (const auto& [name, _] : file.at("components").at("schemas").items())
    EXPECT_TRUE(generated["components"]["schemas"].contains(name)) << "schema " << name << " of no body" << again;
  // And the rest, byte for byte: the header, the order, the words.
  EXPECT_TRUE(ReadFile(CORVAN_SOURCE_DIR "/docs/api.yaml") == ApiYaml(routes)) << "docs/api.yaml" << again;
}

// Every route says what it does, and every JSON route names its bodies, on
// its route line.
TEST(ApiDocTest, EveryRouteHasItsSummaryAndEveryJsonRouteItsBodies) {
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  for (const Controller& controller : routes.Controllers())
    for (const Action& action : controller.actions) {
      SCOPED_TRACE(action.method + " " + controller.path + action.path);
      EXPECT_FALSE(action.summary.empty());
      EXPECT_EQ(static_cast<bool>(action.bodies), action.produces == "application/json");
      if (!action.bodies) {
        EXPECT_FALSE(action.plainTexts.empty()) << "a text route says what it answers";
      }
    }
}

// A route the generator cannot describe stops it, named, instead of leaving a
// hole in the file: a POST without its bodies, a route without its summary.
TEST(ApiDocTest, ARouteWithoutBodiesOrSummaryIsRefusedByName) {
  struct Caso {
    const char* name;
    Action action;
    const char* expected;
  };
  Action senzaCorpi{.name = "Prova", .method = "POST", .path = "/prova", .produces = "application/json",
                    .summary = "A test."};
  Action senzaRiassunto = senzaCorpi;
  senzaRiassunto.summary.clear();
  senzaRiassunto.bodies = BodiesOf<TRequest, TResponse>();
  const Caso casi[] = {{"no_bodies", senzaCorpi, "POST /x/prova has no request and reply bodies on its route line"},
                       {"no_summary", senzaRiassunto, "POST /x/prova has no summary on its route line"}};
  for (const Caso& c : casi) {
    RouteTable routes;
    routes.Add(Controller{"TProvaController", "/x", {c.action}});
    try {
      ApiDescription(routes);
      ADD_FAILURE() << c.name << ": described";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), c.expected) << c.name;
    }
  }
}

// The words of ApiText.cpp name bodies and members that are there: a text
// left behind by a rename is found.
TEST(ApiDocTest, EveryTextOfTheWordsTableNamesABodyOrAMemberOfARoute) {
  const json generated = json::parse(ApiDescription(TAppWebModule::ServiceRoutes()).dump());
  const json& schemas = generated.at("components").at("schemas");
  std::set<std::string> members;
  for (const auto& [_, schema] : schemas.items()) {
    const json properties = schema.value("properties", json::object());
    for (const auto& [name, __] : properties.items()) members.insert(name);
  }
  for (const auto& m : apidoc::kCommonMembers) EXPECT_TRUE(members.count(m.member)) << m.member;
  for (const auto& b : apidoc::kBodies) {
    ASSERT_TRUE(schemas.contains(b.body)) << b.body;
    for (const auto& m : b.members)
      EXPECT_TRUE(schemas[b.body]["properties"].contains(m.member)) << b.body << "." << m.member;
  }
}

// ---- bodies ----------------------------------------------------------------

// A JSON route of the table, with its bodies.
struct Rotta {
  std::string name;  // "FastDDT_InputDoc"
  std::string path;
  RouteBodies bodies;
};
void PrintTo(const Rotta& r, std::ostream* os) { *os << r.name; }

std::vector<Rotta> JsonRoutes() {
  std::vector<Rotta> found;
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  for (const Controller& controller : routes.Controllers())
    for (const Action& action : controller.actions) {
      if (!action.bodies) continue;
      std::string name = controller.path.substr(1) + action.path;
      std::replace(name.begin(), name.end(), '/', '_');
      found.push_back({name, controller.path + action.path, action.bodies});
    }
  return found;
}

std::string Joined(const std::vector<std::string>& faults) {
  std::string s;
  for (const auto& f : faults) s += f + "\n";
  return s;
}

// The samples are filled from the bodies' Fields and written by the service's
// own JSON writer: they hold the schemas to what the writer writes.
class ApiDocBodyTest : public ::testing::TestWithParam<Rotta> {
 protected:
  const json& Operation() const { return Doc().at("paths").at(GetParam().path).at("post"); }
  const json& ReplySchema() const {
    return Operation().at("responses").at("200").at("content").at("application/json").at("schema");
  }
  const json& RequestSchema() const {
    return Operation().at("requestBody").at("content").at("application/json").at("schema");
  }
};

TEST_P(ApiDocBodyTest, AFullReplyMatchesItsSchemaMemberForMember) {
  const json reply = json::parse(DumpJson(GetParam().bodies.sampleReply()));
  EXPECT_EQ(Joined(Faults(ReplySchema(), reply, true)), "") << reply.dump();
}

TEST_P(ApiDocBodyTest, AReplyWithEmptyListsAndNoObjectsMatchesItsSchema) {
  const json reply = json::parse(DumpJson(GetParam().bodies.emptyReply()));
  EXPECT_EQ(Joined(Faults(ReplySchema(), reply, false)), "") << reply.dump();
}

TEST_P(ApiDocBodyTest, ARequestMatchesItsSchemaMemberForMember) {
  const json request = json::parse(DumpJson(GetParam().bodies.sampleRequest()));
  EXPECT_EQ(Joined(Faults(RequestSchema(), request, true)), "") << request.dump();
}

// A member sent as null is taken as absent, and the document says so: every
// request member may be null.
TEST_P(ApiDocBodyTest, ARequestWithEveryMemberNullMatchesItsSchema) {
  json request = json::parse(DumpJson(GetParam().bodies.sampleRequest()));
  for (auto& [name, member] : request.items()) member = nullptr;
  EXPECT_EQ(Joined(Faults(RequestSchema(), request, true)), "") << request.dump();
}

// What a request's schema allows, the service reads as it says: the full
// sample is read member for member, and a body of nulls as the request's
// defaults.
TEST_P(ApiDocBodyTest, ARequestThatMatchesItsSchemaIsReadAsItSays) {
  const RouteBodies& bodies = GetParam().bodies;
  const std::string request = DumpJson(bodies.sampleRequest());
  EXPECT_EQ(json::parse(DumpJson(bodies.readRequest(request))), json::parse(request)) << request;

  json nulls = json::parse(request);
  json defaults = nulls;
  for (auto& [name, member] : nulls.items()) member = nullptr;
  const json read = json::parse(DumpJson(bodies.readRequest(nulls.dump())));
  for (const auto& [name, member] : read.items())
    EXPECT_NE(member, defaults[name]) << name << " kept the value of the sample, not its default";
}

INSTANTIATE_TEST_SUITE_P(Routes, ApiDocBodyTest, ::testing::ValuesIn(JsonRoutes()),
                         [](const auto& info) { return info.param.name; });

// OpenAPI 3.1: a member that may be null says so in its type ("null" beside
// the type, or a schema of null in anyOf); 3.0's "nullable" is not there.
TEST(ApiDocTest, ItIsOpenApi31WithoutTheKeywordsOf30) {
  EXPECT_EQ(Doc().at("openapi").get<std::string>().rfind("3.1.", 0), 0u);
  std::function<void(const json&, const std::string&)> visita = [&](const json& node, const std::string& at) {
    if (node.is_object()) {
      EXPECT_FALSE(node.contains("nullable")) << at;
      EXPECT_FALSE(node.contains("allOf")) << at;
      for (const auto& [k, v] : node.items()) visita(v, at + "/" + k);
    } else if (node.is_array()) {
      for (size_t i = 0; i < node.size(); ++i) visita(node[i], at + "/" + std::to_string(i));
    }
  };
  visita(Doc(), "");
}

// Every error reply of the web layer, in each form an Accept header gets, is
// one the document gives for its status: a page, a line of text, or the
// ErroreWeb body.
TEST(ApiDocTest, TheWebLayersErrorRepliesAreDescribedInEveryFormAcceptAsksFor) {
  const json& schema = Doc().at("components").at("schemas").at("ErroreWeb");
  const json& responses = Doc().at("paths").at("/user/settaDitta").at("post").at("responses");
  struct Forma {
    const char* accept;
    const char* media;  // the media type of the reply's Content-Type
  };
  const Forma forme[] = {{"application/json", "application/json"}, {"*/*", "application/json"},
                         {"", "application/json"},                 {"text/html", "text/html"},
                         {"text/plain", "text/plain"},             {"text/plain; charset=utf-8", "text/plain"},
                         {"image/png", "application/json"}};
  for (int status : {400, 403, 404, 408, 413, 431, 500, 503}) {
    const std::string codice = std::to_string(status);
    ASSERT_TRUE(responses.contains(codice)) << codice;
    const json& content = Resolve(responses.at(codice)).at("content");
    for (const Forma& f : forme) {
      SCOPED_TRACE(codice + " with Accept \"" + f.accept + "\"");
      const bool azione = status == 500;
      WebRequest request;
      request.accept = f.accept;
      WebReply reply;
      Engine::ErrorReply(request, reply, status, StandardReason(status), "Messaggio",
                         azione ? "corvan::BodyBindingError" : "");
      EXPECT_EQ(std::string(MediaType(reply.contentType)), f.media) << reply.contentType;
      ASSERT_TRUE(content.contains(f.media)) << content.dump();
      if (std::string(f.media) == "application/json") {
        EXPECT_EQ(Joined(Faults(schema, json::parse(reply.body), azione)), "") << reply.body;
      } else if (std::string(f.media) == "text/plain") {
        EXPECT_EQ(reply.body.rfind(codice + " ", 0), 0u) << reply.body;
      } else {
        EXPECT_NE(reply.body.find("<h1>" + codice + " "), std::string::npos) << reply.body;
      }
    }
  }
}

// The checker itself: each planted fault in a login reply is found.
struct Guasto {
  const char* name;
  std::function<void(json&)> plant;
};
void PrintTo(const Guasto& g, std::ostream* os) { *os << g.name; }

class ApiDocCheckerTest : public ::testing::TestWithParam<Guasto> {};

TEST_P(ApiDocCheckerTest, APlantedFaultIsFound) {
  const json& schema = Doc().at("paths").at("/user/ditte").at("post").at("responses").at("200").at("content")
                           .at("application/json").at("schema");
  json reply = json::parse(DumpJson(RenderJson(TElencoDitteResponse({"DEMO"}))));
  ASSERT_EQ(Joined(Faults(schema, reply, true)), "");
  GetParam().plant(reply);
  EXPECT_NE(Joined(Faults(schema, reply, false)), "") << reply.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ApiDocCheckerTest,
    ::testing::Values(Guasto{"missing_required", [](json& j) { j.erase("Messaggio"); }},
                      Guasto{"undeclared_member", [](json& j) { j["Extra"] = 1; }},
                      Guasto{"status_as_number", [](json& j) { j["Status"] = 1; }},
                      Guasto{"empty_list_written", [](json& j) { j["Ditte"] = json::array(); }},
                      Guasto{"list_of_numbers", [](json& j) { j["Ditte"] = json::array({1}); }},
                      Guasto{"null_text", [](json& j) { j["Messaggio"] = nullptr; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApiDocTest, ADateOrAnObjectOutOfShapeIsFound) {
  const json& schemas = Doc().at("components").at("schemas");
  json reply = json::parse(DumpJson(SampleJson<TInventarioInfoArticoloSuppl>()));
  ASSERT_EQ(Joined(Faults(schemas.at("TInventarioInfoArticoloSuppl"), reply, true)), "");
  reply["UltimaVendita"]["Data"] = "27/03/2025";
  reply["InfoLog"][0]["QuantitaRilevata"] = 1.5;
  reply["UltimaVendita"]["Esponi"] = "true";
  auto faults = Faults(schemas.at("TInventarioInfoArticoloSuppl"), reply, false);
  EXPECT_EQ(faults.size(), 3u) << Joined(faults);
}

}  // namespace
}  // namespace corvan
