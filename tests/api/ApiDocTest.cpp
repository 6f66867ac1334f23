// docs/api.yaml, the description of the routes for terminal developers, held
// against the code: the route table in both directions, and a reply (and a
// request) of every route, built from the body classes and written by the
// service's own JSON writer, checked against the schema the document gives.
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

#include "agents/checkcarico/CheckCaricoBodies.h"
#include "agents/fastddt/FastDDTBodies.h"
#include "agents/inventory/InventarioBodies.h"
#include "agents/posizarticoli/PosizArticoliBodies.h"
#include "agents/user/VeltoUserBodies.h"
#include "api/ActionContext.h"
#include "api/Engine.h"
#include "api/JsonForm.h"
#include "api/TAppWebModule.h"

namespace corvan {
namespace {

using nlohmann::json;

// Drops a line when its first character other than space or tab is "#", so the "#/components/..."
// inside a reference line stays. The rest is parsed as one JSON text. A file that cannot be opened
// gives no lines, and json::parse then throws on the empty text, so the tests fail rather than
// pass on nothing.
json LoadDoc() {
  std::ifstream in(CORVAN_SOURCE_DIR "/docs/api.yaml");
  std::string text, line;
  while (std::getline(in, line)) {
    auto first = line.find_first_not_of(" \t");
    // A blank line gives npos and must not be indexed; it is kept, as JSON ignores the white
    // space.
    if (first != std::string::npos && line[first] == '#') continue;
    text += line + "\n";
  }
  return json::parse(text);
}

// The document is parsed on first use and then lives until the program ends, so Resolve and the
// tests may hold plain references into it. Should loading throw, the static stays uninitialised
// and the next call tries again.
const json& Doc() {
  static const json doc = LoadDoc();
  return doc;
}

// "#/components/schemas/X" and the like.
const json& Resolve(const json& node) {
  // The result refers either to the node passed in or to a place inside Doc(), so the caller's
  // node must outlive it. Members standing beside "$ref" are not looked at.
  if (!node.is_object() || !node.contains("$ref")) return node;
  std::string ref = node["$ref"].get<std::string>();
  // rfind with position 0 is a prefix test.
  if (ref.rfind("#/", 0) != 0) throw std::runtime_error("reference outside the document: " + ref);
  // Dropping the "#" leaves a JSON pointer: "#/components/schemas/X" becomes
  // "/components/schemas/X". The result is resolved again, since the target may itself be a
  // reference; a target that does not exist makes at() throw.
  return Resolve(Doc().at(json::json_pointer(ref.substr(1))));
}

// Checks `value` against `schema`. `whole`: every declared member must be
// present too (the sample fills everything). Faults are appended to `faults`.
void Check(const json& schemaNode, const json& value, const std::string& at, bool whole,
           std::vector<std::string>& faults) {
  // A keyword added here also needs its check below, or the document could use it without effect.
  // "additionalProperties" has no branch of its own: the object branch refuses undeclared members
  // whatever it says.
  static const std::set<std::string> known = {"$ref",     "type",  "format", "description", "properties",
                                              "required", "items", "minItems", "anyOf",     "enum",
                                              "additionalProperties"};
  const json& schema = Resolve(schemaNode);
  for (const auto& [key, _] : schema.items())
    if (!known.count(key)) faults.push_back(at + ": schema keyword the checker does not know: " + key);
  // Returns nothing, which lets the branches below write "return fault(...)" where further checks
  // would make no sense on a value of the wrong kind.
  auto fault = [&](const std::string& what) { faults.push_back(at + ": " + what + ", got " + value.dump()); };

  // anyOf: one of the schemas matches. When none does, the faults shown are
  // those of the first schema other than the one of null (which a value that
  // is not null would only fail for being so).
  if (schema.contains("anyOf")) {
    // Stays empty until a schema that is not the one of null has failed, which is how the first
    // such schema is told from later ones.
    std::optional<std::vector<std::string>> shown;
    for (const json& part : schema["anyOf"]) {
      std::vector<std::string> own;
      // Each alternative collects into its own list, so the faults of one that fails do not reach
      // the caller when another matches.
      Check(part, value, at, whole, own);
      if (own.empty()) return;
      // True just for a type that is the single text "null". A type such as ["string","null"] is
      // an array and compares unequal, so its faults can be shown.
      const bool soloNull = Resolve(part).value("type", json()) == "null";
      if (!shown.has_value() && !soloNull) shown = own;
    }
    // Reached when every alternative is the schema of null and the value is not null.
    if (!shown.has_value()) shown = std::vector<std::string>{at + ": not null, got " + value.dump()};
    faults.insert(faults.end(), shown->begin(), shown->end());
    return;
  }
  // "type" is one type, or a type and "null".
  std::string type;
  // The type ["string","null"] gives type "string" and nullable true; "null" alone gives type
  // "null" and nullable true. Without "type" the name stays empty and nullable false, so a null is
  // then a fault.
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
  // Null is settled before the enum and the type are looked at, so a nullable enum need not list
  // null among its values.
  if (value.is_null()) {
    if (!nullable) fault("null where the schema does not allow it");
    return;
  }
  // The comparison is between JSON values, so the text "1" does not match a number 1 in the list.
  if (schema.contains("enum") && std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
    fault("a value outside the enum");
  // Without a type, any value that is not null and passes the enum is accepted.
  if (type.empty()) return;
  // Two formats are checked, "date" on strings and "int32" on integers; another format passes
  // without a fault.
  const std::string format = schema.value("format", "");
  if (type == "string") {
    if (!value.is_string()) return fault("not a string");
    // The whole text must have the shape, so "27/03/2025" fails. The calendar is not consulted:
    // "2025-02-30" has the right shape and passes here.
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    if (format == "date" && !std::regex_match(value.get<std::string>(), date)) fault("not a date YYYY-MM-DD");
  } else if (type == "integer") {
    // Goes by how the number was written: 3 is an integer, while 3.0 is parsed as a real and
    // refused. The return keeps a real from also being tested against the 32-bit range.
    if (!value.is_number_integer()) return fault("not an integer");
    // Both ends belong to the range: 2147483647 passes and 2147483648 does not.
    if (format == "int32" && (value.get<long long>() < INT32_MIN || value.get<long long>() > INT32_MAX))
      fault("out of the 32-bit range");
  } else if (type == "number") {
    // Integers count as numbers too, so a whole quantity written as 3 passes.
    if (!value.is_number()) fault("not a number");
  } else if (type == "boolean") {
    if (!value.is_boolean()) fault("not a boolean");
  } else if (type == "array") {
    if (!value.is_array()) return fault("not an array");
    // With minItems 1 an empty array is a fault, whereas a list left out altogether is one only if
    // it is required or `whole` is set.
    if (value.size() < schema.value("minItems", 0u)) fault("fewer elements than minItems");
    for (size_t i = 0; i < value.size(); ++i)
      Check(schema.at("items"), value[i], at + "[" + std::to_string(i) + "]", whole, faults);
  } else if (type == "object") {
    if (!value.is_object()) return fault("not an object");
    // An object schema must have "properties"; without it at() throws and the test fails.
    const json& props = schema.at("properties");
    for (const json& name : schema.value("required", json::array()))
      if (!value.contains(name.get<std::string>())) fault("required member " + name.get<std::string>() + " missing");
    // Goes through what the value holds: an undeclared name is a fault, a declared one is checked
    // against its own schema with its name added to the path, as in "$.InfoSuppl.Ubicazione".
    for (const auto& [name, member] : value.items()) {
      if (!props.contains(name)) fault("undeclared member " + name);
      else Check(props[name], member, at + "." + name, whole, faults);
    }
    // The opposite direction, from the document to the value. `whole` is handed down the
    // recursion, so it holds for nested objects and list elements as well.
    if (whole)
      for (const auto& [name, _] : props.items())
        if (!value.contains(name)) fault("declared member " + name + " not written by the code");
  } else if (type == "null") {
    // A null has returned above, so whatever gets here under the type "null" is some other value.
    fault("not null");
  } else {
    fault("unknown type " + type);
  }
}

// Entry point of the checker; an empty result means the value matches. "$" stands for the root in
// the paths, so a fault reads like: $.Data: not a date YYYY-MM-DD, got "27/03/2025".
std::vector<std::string> Faults(const json& schema, const json& value, bool whole) {
  std::vector<std::string> faults;
  Check(schema, value, "$", whole, faults);
  return faults;
}

// Brings the table's "POST" to the "post" under which the document keys its operations. The cast
// to unsigned char is needed because tolower is undefined for a negative char.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Names without their values, so that the members of an object can be compared as an exact set,
// whatever their order.
std::set<std::string> Keys(const json& object) {
  std::set<std::string> keys;
  for (const auto& [k, _] : object.items()) keys.insert(k);
  return keys;
}

// ---- the route table, both ways --------------------------------------------

TEST(ApiDocTest, EveryRouteOfTheTableIsDescribedAsItIsDeclared) {
  // This test goes from the table to the document; EveryRouteDescribedIsInTheTable goes the other
  // way.
  const json& paths = Doc().at("paths");
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  int count = 0;
  for (const Controller& controller : routes.Controllers()) {
    for (const Action& action : controller.actions) {
      ++count;
      const std::string path = controller.path + action.path;
      const std::string method = Lower(action.method);
      SCOPED_TRACE(action.method + " " + path);
      // Must stop here: on a const json, operator[] with a key that is not there is undefined. A
      // failure ends the whole test, so routes later in the table are not looked at in that run.
      ASSERT_TRUE(paths.contains(path) && paths[path].contains(method)) << "not described";
      const json& op = paths[path][method];
      EXPECT_EQ(op.value("operationId", ""), controller.name + "." + action.name);

      const json& content = op.at("responses").at("200").at("content");
      EXPECT_TRUE(content.contains(action.produces)) << content.dump();
      // Beside the type the action produces, text/plain is the one other form a 200 may have.
      for (const auto& [type, _] : content.items())
        EXPECT_TRUE(type == action.produces || type == "text/plain") << type;

      // With the default "", an action whose `consumes` is empty matches a document without
      // x-consumes, and a declared one must be given exactly.
      EXPECT_EQ(op.value("x-consumes", ""), action.consumes);
      // A POST takes application/json and no other type; an action of any other method must not
      // describe a request body.
      if (action.method == "POST") {
        const json& body = op.at("requestBody").at("content");
        EXPECT_EQ(Keys(body), std::set<std::string>{"application/json"});
      } else {
        EXPECT_FALSE(op.contains("requestBody"));
      }

      // None, like any check other than these two, maps to the empty text, which an operation
      // without x-login also gives.
      const char* login = action.login == LoginCheck::UserId     ? "UserId"
                          : action.login == LoginCheck::UtenteId ? "UtenteId"
                                                                 : "";
      EXPECT_EQ(op.value("x-login", ""), login);
      // Tested both ways: a route with a login check must describe 403, and one without must not.
      EXPECT_EQ(op.at("responses").contains("403"), action.login != LoginCheck::None);
      // The web layer's own replies, which any request may get.
      for (const char* status : {"400", "404", "408", "413", "431", "500", "503"})
        EXPECT_TRUE(op.at("responses").contains(status)) << status;

      // The routes that write take the Idempotency-Key header and say how
      // its refusals are answered.
      EXPECT_EQ(op.value("x-idempotency-key", false), action.scrive);
      for (const char* status : {"409", "422"})
        EXPECT_EQ(op.at("responses").contains(status), action.scrive) << status;
      // Routes that do not write may therefore declare no parameters at all.
      EXPECT_EQ(op.contains("parameters"), action.scrive);
    }
  }
  // Pins the size of the table, so adding or losing a route fails here until the number is
  // changed. It also keeps the loops from passing on an empty table.
  EXPECT_EQ(count, 20);
}

TEST(ApiDocTest, EveryRouteDescribedIsInTheTable) {
  // Pairs of lower-case method and full path, the same form as the keys of the document.
  std::set<std::pair<std::string, std::string>> table;
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  for (const Controller& controller : routes.Controllers())
    for (const Action& action : controller.actions) table.insert({Lower(action.method), controller.path + action.path});

  int described = 0;
  for (const auto& [path, item] : Doc().at("paths").items()) {
    // Every key below a path is taken for a method, so a path may hold nothing but its operations.
    for (const auto& [method, _] : item.items()) {
      ++described;
      EXPECT_TRUE(table.count({method, path})) << method << " " << path << " is not a route of the service";
    }
  }
  // Each described pair was looked up in the table above; equal counts then mean that no route of
  // the table is left undescribed.
  EXPECT_EQ(described, static_cast<int>(table.size()));
}

// ---- bodies ----------------------------------------------------------------

TArticolo Articolo() { return TArticolo{"ART001", "ROS", 4, 1}; }

TInventarioInfoArticoloSuppl Suppl() {
  TInventarioInfoArticoloSuppl s;
  s.Descrizione1 = "Vite M6";
  s.QuantitaPresente = 12.5;
  s.Ubicazione = "A01";
  s.QtaConf = 6;
  s.QtaOrdCli = 2;
  s.QtaOrdFor = 3.25;
  s.QtaUtile = 7;
  s.GiaInventariato = true;
  s.UltimaVendita = TInventarioUltimaVendita{true, Date{2025, 3, 1}, Date{2024, 12, 31}, 1};
  s.InfoLog = {TInventarioInfoLog{"2025-03-27T10:15:00.000+01:00", 5}};
  return s;
}

TInventarioInfoRiepilogo Riepilogo() { return TInventarioInfoRiepilogo{Date{2025, 2, 3}, "OC/12", 4, "Rossi Srl"}; }

// One route with its sample bodies. They are functions, so a body is built when its test runs and
// not while the table is initialised. `name` becomes part of a test name, so it must be unique and
// hold only letters, digits and underscores; `path` must equal the controller's path plus the
// action's.
struct Caso {
  const char* name;
  const char* path;
  std::function<Json()> richiesta;  // a request with every member set
  std::function<Json()> risposta;   // a reply with every member set, every list filled
  std::function<Json()> vuota;      // a reply as constructed: empty lists, no objects, zero dates
};
// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping its bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.name; }

// Each call of the result builds a fresh T, applies `fill` if there is one, and renders it.
// Without `fill` that is the body as constructed, which serves as `vuota`. T has to be named by
// the caller, since it cannot be deduced from a lambda.
template <class T>
std::function<Json()> Rendered(std::function<void(T&)> fill = {}) {
  return [fill] {
    T value{};
    if (fill) fill(value);
    return RenderJson(value);
  };
}

// For any request type that has these two members; the rows below then add what is particular to
// theirs.
template <class T>
void Utente(T& r) {
  r.UtenteId = 1;
  r.Ditta = "DEMO";
}

template <class T>
void Esito(T& r) {
  r.Status = "-1";
  r.Messaggio = "Messaggio";
}

// The columns are name, path, full request, full reply and reply as constructed. A member added to
// a body has to be set in its row too: an empty list would be reported as not written, and an
// empty optional is written as null, which a nullable schema accepts without its object ever being
// checked.
const Caso kCasi[] = {
    {"user_login", "/user/login",
     Rendered<TVeltoUserLoginRequest>([](auto& r) { r = {"mario", "mario"}; }),
     Rendered<TLoginResponse>([](auto& r) { r.Status = "1"; r.UserId = 1; r.Ditta = "DEMO"; }),
     Rendered<TLoginResponse>()},
    {"user_ditte", "/user/ditte", Rendered<TSessione>([](auto& r) { r = {1, "mario", "DEMO", "x"}; }),
     Rendered<TElencoDitteResponse>([](auto& r) { r = TElencoDitteResponse({"DEMO", "ALTRA"}); }),
     Rendered<TElencoDitteResponse>()},
    {"user_settaDitta", "/user/settaDitta", Rendered<TSettaDittaRequest>([](auto& r) { r = {1, "DEMO"}; }),
     Rendered<TResponse>([](auto& r) { r = TResponse(1); }), Rendered<TResponse>()},
    {"FastDDT_InputDoc", "/FastDDT/InputDoc",
     Rendered<TFastDDTInputDocRequest>([](auto& r) { Utente(r); r.SerDoc = "ORS00101"; }),
     Rendered<TFastDDTInputDocResponse>([](auto& r) { Esito(r); r.Articoli = {Articolo()}; r.IdDDT = 7; }),
     Rendered<TFastDDTInputDocResponse>()},
    {"FastDDT_InputArticolo", "/FastDDT/InputArticolo",
     Rendered<TFastDDTInputArticoloRequest>([](auto& r) { Utente(r); r.SerDoc = "S"; r.Barcode = "B"; r.IdOrdine = 2; r.IdDDT = 7; }),
     Rendered<TFastDDTInputArticoloResponse>([](auto& r) { Esito(r); r.Articoli = {Articolo(), Articolo()}; }),
     Rendered<TFastDDTInputArticoloResponse>()},
    {"FastDDT_InputDoc_CreaDDT", "/FastDDT/InputDoc/CreaDDT",
     Rendered<TFastDDTInputDocCreaDDTRequest>([](auto& r) { Utente(r); r.SerDoc = "S"; }),
     Rendered<TFastDDTInputDocCreaDDTResponse>([](auto& r) { Esito(r); r.Articoli = {Articolo()}; r.IdDDT = 8; }),
     Rendered<TFastDDTInputDocCreaDDTResponse>()},
    {"FastDDT_InputArticolo_ModificaQuantita", "/FastDDT/InputArticolo/ModificaQuantita",
     Rendered<TFastDDTInputArticoloModificaQuantitaRequest>([](auto& r) { Utente(r); r.SerDoc = "S"; r.Barcode = "B"; r.IdDDT = 7; r.Quantita = 3; }),
     Rendered<TFastDDTInputArticoloModificaQuantitaResponse>([](auto& r) { Esito(r); r.Articoli = {Articolo()}; }),
     Rendered<TFastDDTInputArticoloModificaQuantitaResponse>()},
    {"FastDDT_InputArticolo_Elimina", "/FastDDT/InputArticolo/Elimina",
     Rendered<TFastDDTInputArticoloEliminaRequest>([](auto& r) { Utente(r); r.SerDoc = "S"; r.Barcode = "B"; r.IdDDT = 7; }),
     Rendered<TFastDDTInputArticoloEliminaResponse>([](auto& r) { Esito(r); r.Articoli = {Articolo()}; }),
     Rendered<TFastDDTInputArticoloEliminaResponse>()},
    {"FastDDT_InputDoc_CheckPreScarico", "/FastDDT/InputDoc/CheckPreScarico",
     Rendered<TFastDDTInputDocCheckPreScaricoRequest>([](auto& r) { Utente(r); r.IdDDT = 7; }),
     Rendered<TFastDDTInputDocCheckPreScaricoResponse>([](auto& r) { Esito(r); }),
     Rendered<TFastDDTInputDocCheckPreScaricoResponse>()},
    {"FastDDT_InputDoc_CheckOrdInSospeso", "/FastDDT/InputDoc/CheckOrdInSospeso",
     Rendered<TFastDDTInputDocCheckOrdInSospesoRequest>([](auto& r) { Utente(r); r.IdDDT = 7; }),
     Rendered<TFastDDTInputDocCheckOrdInSospesoResponse>([](auto& r) { Esito(r); r.NumeroDoc = "12"; r.DataDoc = Date{2025, 3, 27}; }),
     Rendered<TFastDDTInputDocCheckOrdInSospesoResponse>()},
    {"PosizArticoli_AssegnaUbicazione", "/PosizArticoli/AssegnaUbicazione",
     Rendered<TPosizArticoliAssegnaUbicazioneRequest>([](auto& r) { Utente(r); r.Ubicazione = "C03"; r.Articolo = "ART002"; r.Sostituisci = true; r.Aggiungi = false; }),
     Rendered<TResponse>([](auto& r) { Esito(r); }), Rendered<TResponse>()},
    {"CheckCarico_IDDDT", "/CheckCarico/IDDDT",
     Rendered<TCheckCaricoIDDDTRequest>([](auto& r) { Utente(r); r.IDDDT = 1; }),
     Rendered<TCheckCaricoIDDDTResponse>([](auto& r) {
       // Data is given as text in day/month/year form, unlike DataDoc above, which is a Date. A
       // schema with the format "date" would refuse this text.
       Esito(r); r.Data = "12/03/2025"; r.Numero = "B-4711"; r.Fornitore = "F"; r.Linea = "DCA"; r.TotArticoli = 2; r.ArticoliSparati = 1; r.Articoli = {Articolo()};
     }),
     Rendered<TCheckCaricoIDDDTResponse>()},
    {"CheckCarico_Barcode", "/CheckCarico/Barcode",
     Rendered<TCheckCaricoBarcodeRequest>([](auto& r) {
       Utente(r); r.Barcode = "B"; r.BarcodePrec = "ART001"; r.Data = "12/03/2025"; r.Numero = "N"; r.Linea = "DCA"; r.ArticoliSparati = 1;
     }),
     Rendered<TCheckCaricoBarcodeResponse>([](auto& r) {
       Esito(r); r.StatusC = "OK"; r.ArticoliSparati = 2; r.Articoli = {Articolo()}; r.BarcodePrec = "ART001"; r.Qta = 3; r.Codice1 = "1"; r.Codice2 = "2"; r.Codice3 = "3";
     }),
     Rendered<TCheckCaricoBarcodeResponse>()},
    {"Inventario_CheckConfigurazione", "/Inventario/CheckConfigurazione",
     Rendered<TInventarioCheckConfigurazioneRequest>([](auto& r) { Utente(r); }),
     Rendered<TInventarioCheckConfigurazioneResponse>([](auto& r) { Esito(r); }),
     Rendered<TInventarioCheckConfigurazioneResponse>()},
    {"Inventario_ScansioneBarcode", "/Inventario/ScansioneBarcode",
     Rendered<TInventarioScansioneBarcodeRequest>([](auto& r) { Utente(r); r.Barcode = "12340"; }),
     Rendered<TInventarioScansioneBarcodeResponse>([](auto& r) {
       Esito(r); r.Articolo = TInventarioInfoArticolo{"ART003", "ROS"}; r.InfoSuppl = Suppl(); r.SegnalaStampa = true; r.Articoli = {TInventarioInfoArticolo{"A", "B"}};
     }),
     Rendered<TInventarioScansioneBarcodeResponse>()},
    {"Inventario_InfoArtSuppl", "/Inventario/InfoArtSuppl",
     Rendered<TInventarioInfoArtSupplRequest>([](auto& r) { Utente(r); r.Codice = "ART006"; r.Estensione = "X"; }),
     Rendered<TInventarioInfoArtSupplResponse>([](auto& r) { Esito(r); r.InfoSuppl = Suppl(); }),
     Rendered<TInventarioInfoArtSupplResponse>()},
    {"Inventario_ConfermaQuantita", "/Inventario/ConfermaQuantita",
     Rendered<TInventarioConfermaQuantitaRequest>([](auto& r) { Utente(r); r.Codice = "ART006"; r.Quantita = -2; }),
     Rendered<TInventarioConfermaQuantitaResponse>([](auto& r) { Esito(r); }),
     Rendered<TInventarioConfermaQuantitaResponse>()},
    {"Inventario_RiepilogoQtaOrd", "/Inventario/RiepilogoQtaOrd",
     Rendered<TInventarioRiepilogoQtaOrdRequest>([](auto& r) { Utente(r); r.Codice = "ART001"; }),
     Rendered<TInventarioRiepilogoQtaOrdResponse>([](auto& r) { Esito(r); r.RiepOrdCli = {Riepilogo()}; r.RiepOrdFor = {Riepilogo()}; }),
     Rendered<TInventarioRiepilogoQtaOrdResponse>()},
    {"Inventario_StampaEtichetta", "/Inventario/StampaEtichetta",
     Rendered<TInventarioStampaEtichettaRequest>([](auto& r) { Utente(r); r.Codice = "ART001"; r.Descrizione = "D"; r.QtaConf = 12; r.NumeroEtichette = 1; }),
     Rendered<TInventarioStampaEtichettaResponse>([](auto& r) { Esito(r); r.InfoSuppl = Suppl(); }),
     Rendered<TInventarioStampaEtichettaResponse>()},
};

// The tests compare this with "", so a failure prints every fault on a line of its own.
std::string Joined(const std::vector<std::string>& faults) {
  std::string s;
  for (const auto& f : faults) s += f + "\n";
  return s;
}

// Finds the schemas for the route of the current case, always under "post". The lookups use at(),
// so a route or body the document lacks fails the test with an exception. The references stay
// valid because they point into Doc().
class ApiDocBodyTest : public ::testing::TestWithParam<Caso> {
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
  // Written out and parsed again, so that what is checked is the text the writer produces, not the
  // value in memory.
  const json reply = json::parse(DumpJson(GetParam().risposta()));
  EXPECT_EQ(Joined(Faults(ReplySchema(), reply, true)), "") << reply.dump();
}

TEST_P(ApiDocBodyTest, AReplyWithEmptyListsAndNoObjectsMatchesItsSchema) {
  const json reply = json::parse(DumpJson(GetParam().vuota()));
  // `whole` is false because the writer leaves empty lists out. Required and undeclared members
  // are still checked, so a list that can be empty must not be required in the document.
  EXPECT_EQ(Joined(Faults(ReplySchema(), reply, false)), "") << reply.dump();
}

TEST_P(ApiDocBodyTest, ARequestMatchesItsSchemaMemberForMember) {
  const json request = json::parse(DumpJson(GetParam().richiesta()));
  EXPECT_EQ(Joined(Faults(RequestSchema(), request, true)), "") << request.dump();
}

// A member sent as null is taken as absent, and the document says so: every
// request member may be null.
TEST_P(ApiDocBodyTest, ARequestWithEveryMemberNullMatchesItsSchema) {
  json request = json::parse(DumpJson(GetParam().richiesta()));
  // The members stay present with the value null, so the check can still ask for all of them; a
  // fault here means a schema that does not allow null.
  for (auto& [name, member] : request.items()) member = nullptr;
  EXPECT_EQ(Joined(Faults(RequestSchema(), request, true)), "") << request.dump();
}

INSTANTIATE_TEST_SUITE_P(Routes, ApiDocBodyTest, ::testing::ValuesIn(kCasi),
                         [](const auto& info) { return std::string(info.param.name); });

// Every JSON route of the table has its case above.
TEST(ApiDocTest, EveryJsonRouteHasASampleBody) {
  // A route that produces something other than JSON needs no row in kCasi.
  std::set<std::string> covered;
  for (const Caso& c : kCasi) covered.insert(c.path);
  const RouteTable routes = TAppWebModule::ServiceRoutes();
  for (const Controller& controller : routes.Controllers()) {
    for (const Action& action : controller.actions) {
      if (action.produces == "application/json") {
        EXPECT_TRUE(covered.count(controller.path + action.path)) << action.path;
      }
    }
  }
}

// OpenAPI 3.1: a member that may be null says so in its type ("null" beside
// the type, or a schema of null in anyOf); 3.0's "nullable" is not there.
TEST(ApiDocTest, ItIsOpenApi31WithoutTheKeywordsOf30) {
  EXPECT_EQ(Doc().at("openapi").get<std::string>().rfind("3.1.", 0), 0u);
  // A std::function, because the lambda calls itself. `at` grows like a JSON pointer, for example
  // "/paths/~/post" without escaping, and names the place in a failure.
  std::function<void(const json&, const std::string&)> visita = [&](const json& node, const std::string& at) {
    if (node.is_object()) {
      // Looks at every object of the document, not just at schemas, so a body member with one of
      // these names would be reported as well.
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
  // One route stands for the rest. It has to be one with a login check, since the statuses below
  // include 403.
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
    // Resolved first, as a response may be a reference to a shared one.
    const json& content = Resolve(responses.at(codice)).at("content");
    for (const Forma& f : forme) {
      SCOPED_TRACE(codice + " with Accept \"" + f.accept + "\"");
      // Only the 500 is given an exception's class name, so only there must every declared member
      // of ErroreWeb be present. For the other statuses that argument is empty and `whole` is
      // false.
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
        // The line of text starts with the status, as in "404 ", and the page has it at the start
        // of its heading, as in "<h1>404 ".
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
  // The reply must match before the fault is planted; otherwise a fault already there would make
  // every case pass.
  ASSERT_EQ(Joined(Faults(schema, reply, true)), "");
  GetParam().plant(reply);
  // `whole` is false, so the fault has to be found by the ordinary rules: a missing Messaggio by
  // "required", not by the member-for-member comparison.
  EXPECT_NE(Joined(Faults(schema, reply, false)), "") << reply.dump();
}

// The plants reach different branches of Check: required and undeclared members, the type of a
// member, minItems, the schema of list elements, and null where it is not allowed.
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
  json reply = json::parse(DumpJson(RenderJson(TInventarioInfoArticoloSuppl(Suppl()))));
  ASSERT_EQ(Joined(Faults(schemas.at("TInventarioInfoArticoloSuppl"), reply, true)), "");
  // Three plants at different depths: a date in another form, a real for an integer inside a list
  // element, and a text for a boolean.
  reply["UltimaVendita"]["Data"] = "27/03/2025";
  reply["InfoLog"][0]["QuantitaRilevata"] = 1.5;
  reply["UltimaVendita"]["Esponi"] = "true";
  auto faults = Faults(schemas.at("TInventarioInfoArticoloSuppl"), reply, false);
  // Exactly three, so each plant gives one fault and no others follow from it. The 1.5, for
  // instance, is reported as not an integer and never reaches the range check.
  EXPECT_EQ(faults.size(), 3u) << Joined(faults);
}

}  // namespace
}  // namespace corvan
