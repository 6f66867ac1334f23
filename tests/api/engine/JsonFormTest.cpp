/*
 * Checks how bodies pass between C++ structs and JSON text in both directions, and how faulty text
 * is refused. The sample structs list their members in a Fields visitor: RenderJson and DumpJson
 * turn a struct into text through it, and BindJson fills a fresh struct from text. Bad input
 * surfaces as a JsonBindError from BindJson, or through JsonBody, which takes one body and answers
 * Error, UserCode and Bind for it. Refusals, limits, user codes and secrets are tables of cases,
 * each table run by one parameterised test, so a further case is one more row.
 */
#include "api/engine/JsonForm.h"

#include <gtest/gtest.h>

#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"

namespace corvan {
namespace {

// Built in the tests by position, as in Riga{"X", 3}, so the order of the two data members matters
// as well as the order of the calls in Fields.
struct Riga {
  std::string Codice;
  std::int32_t Qta = 0;
  template <class V>
  void Fields(V& v) {
    v("Codice", Codice);
    v("Qta", Qta);
  }
};

struct SampleReply : TResponse {
  Date Data;
  double Prezzo = 0;
  bool Flag = false;
  std::vector<std::string> Codici;
  std::vector<Riga> Righe;
  std::optional<Riga> Dettaglio;
  // The order of the v calls is the order of the members in the written text. Calling the base
  // first is what puts Status and Messaggio ahead of Data in the expected strings.
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Data", Data);
    v("Prezzo", Prezzo);
    v("Flag", Flag);
    v("Codici", Codici);
    v("Righe", Righe);
    v("Dettaglio", Dettaglio);
  }
};

// The initial values here matter: they are what a caller sees for a member that the body leaves
// out or sets to null.
struct SampleRequest : TRequest {
  std::int64_t Grande = 0;
  double Quantita = 0;
  Date Giorno;
  std::vector<std::string> Barcode;
  // UtenteId and Ditta are bound only because TRequest::Fields is called; without that call they
  // would be skipped like undeclared members.
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Grande", Grande);
    v("Quantita", Quantita);
    v("Giorno", Giorno);
    v("Barcode", Barcode);
  }
};

// Compares the whole text, so member order and number form are pinned too. A zero date and an
// empty optional are written as null, while the empty Codici and Righe disappear altogether; a
// real keeps its decimal part, so 0 is written 0.0.
TEST(JsonRenderTest, MemberOrderStatusTextZeroDateAndEmptyArraysLeftOut) {
  SampleReply r;
  r.Status = "1";
  EXPECT_EQ(DumpJson(RenderJson(r)),
            R"({"Status":"1","Messaggio":"","Data":null,"Prezzo":0.0,"Flag":false,"Dettaglio":null})");
}

TEST(JsonRenderTest, FilledMembers) {
  SampleReply r;
  r.Status = TResponse(-1).Status;
  r.Messaggio = "Articolo già confermato";
  r.Data = Date{2025, 3, 27};
  r.Prezzo = 12.5;
  r.Flag = true;
  r.Codici = {"A1"};
  r.Righe = {Riga{"X", 3}};
  r.Dettaglio = Riga{"Y", -2};
  EXPECT_EQ(DumpJson(RenderJson(r)),
            R"({"Status":"-1","Messaggio":"Articolo già confermato","Data":"2025-03-27","Prezzo":12.5,"Flag":true,)"
            R"("Codici":["A1"],"Righe":[{"Codice":"X","Qta":3}],"Dettaglio":{"Codice":"Y","Qta":-2}})");
}

// Status is text even when built from a number, which is why the rendered replies show "-1" in
// quotes.
TEST(JsonRenderTest, ConstructorsSetStatusText) {
  EXPECT_EQ(TResponse(1).Status, "1");
  EXPECT_EQ(TResponse(-1).Status, "-1");
  EXPECT_EQ(TResponse("RIP").Status, "RIP");
  EXPECT_EQ(TResponse().Status, "");
}

TEST(JsonRenderTest, InvalidUtf8IsReplacedNotFatal) {
  TResponse r("0");
  // A lone Latin-1 byte in the middle and at the end of the text.
  r.Messaggio = "caf\xe8 e t\xe8";
  // DumpJson must return here rather than throw: a stray byte in a message costs one character,
  // not the whole reply. Reading is stricter, as the not_utf8 case below expects a parse error for
  // the same byte.
  const std::string testo = DumpJson(RenderJson(r));
  // Each invalid byte becomes U+FFFD, written as its three UTF-8 bytes; the
  // valid bytes around it stay as they were.
  EXPECT_NE(testo.find("\"Messaggio\":\"caf\xEF\xBF\xBD e t\xEF\xBF\xBD\""), std::string::npos) << testo;
  EXPECT_EQ(testo.find('\xe8'), std::string::npos) << testo;
}

// Extra holds an object with an array inside, so skipping an undeclared member means skipping its
// whole value. Grande is 5000000000, above the 32-bit range, to show that the 64-bit member is not
// narrowed on the way.
TEST(JsonBindTest, ReadsDeclaredMembersAndIgnoresOthers) {
  auto r = BindJson<SampleRequest>(
      R"({"UtenteId":7,"Ditta":"DEMO","Extra":{"x":[1,2]},"Grande":5000000000,"Quantita":2.5,)"
      R"("Giorno":"2025-03-27","Barcode":["800","801"]})");
  EXPECT_EQ(r.UtenteId, 7);
  EXPECT_EQ(r.Ditta, "DEMO");
  EXPECT_EQ(r.Grande, 5000000000LL);
  EXPECT_DOUBLE_EQ(r.Quantita, 2.5);
  EXPECT_EQ(r.Giorno, (Date{2025, 3, 27}));
  EXPECT_EQ(r.Barcode, (std::vector<std::string>{"800", "801"}));
}

// A null counts as an absent member, even for a string such as Ditta, and is not an error.
TEST(JsonBindTest, AbsentAndNullMembersKeepInitialValues) {
  auto r = BindJson<SampleRequest>(R"({"UtenteId":3,"Ditta":null})");
  EXPECT_EQ(r.UtenteId, 3);
  EXPECT_EQ(r.Ditta, "");
  EXPECT_TRUE(r.Giorno.IsZero());
  EXPECT_DOUBLE_EQ(r.Quantita, 0);
}

// The tolerance goes one way: 3 is accepted for a double, but the table below refuses 1.5 for an
// integer.
TEST(JsonBindTest, IntegerAcceptedWhereARealIsDeclared) {
  EXPECT_DOUBLE_EQ(BindJson<SampleRequest>(R"({"Quantita":3})").Quantita, 3.0);
}

// The message is matched by a part of it, so the rows stay valid when wording around that part
// changes.
struct RejectCase {
  const char* name;
  const char* body;
  const char* messagePart;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of RejectCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

// The range rows sit one step outside the limits: 2147483648 is INT32_MAX + 1 and -2147483649 is
// INT32_MIN - 1. The date 2025-02-30 has the right shape but names no real day, so a check of the
// shape alone would let it through. An empty object is still refused where an array is declared.
const RejectCase kRejected[] = {
    {"not_json", "{UtenteId:1}", "parse error"},
    {"empty_body", "", "parse error"},
    {"cut_short", R"({"UtenteId":1,"Ditta":"DE)", "parse error"},
    {"not_an_object", "[1,2]", "not a JSON object"},
    {"scalar", "42", "not a JSON object"},
    {"string_for_integer", R"({"UtenteId":"7"})", "\"UtenteId\": expected an integer"},
    {"real_for_integer", R"({"UtenteId":1.5})", "\"UtenteId\": expected an integer"},
    {"above_32_bits", R"({"UtenteId":2147483648})", "\"UtenteId\": expected a 32-bit integer"},
    {"below_32_bits", R"({"UtenteId":-2147483649})", "\"UtenteId\": expected a 32-bit integer"},
    {"huge_unsigned", R"({"Grande":18446744073709551615})", "\"Grande\": expected a 64-bit integer"},
    {"number_for_string", R"({"Ditta":12})", "\"Ditta\": expected a string"},
    {"bad_date", R"({"Giorno":"2025-02-30"})", "\"Giorno\": expected a date"},
    {"date_other_form", R"({"Giorno":"27/03/2025"})", "\"Giorno\": expected a date"},
    {"array_of_wrong_kind", R"({"Barcode":[1]})", "\"Barcode\": expected a string"},
    {"object_for_array", R"({"Barcode":{}})", "\"Barcode\": expected an array"},
    {"not_utf8", "{\"Ditta\":\"caf\xe8\"}", "parse error"},
};

class JsonRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(JsonRejectTest, FailsWithAClearMessage) {
  const RejectCase& c = GetParam();
  try {
    BindJson<SampleRequest>(c.body);
    // Reached only if the bind succeeds. FAIL records the failure and returns; it does not throw,
    // so the catch below cannot swallow it.
    FAIL() << "bound " << c.body;
  } catch (const JsonBindError& e) {
    EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
  }
}

// The row name becomes part of the test name, so it must be unique in its table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, JsonRejectTest, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the complete message: member, expected kind, kind found and position, with the digits of
// the value absent. Bytes count from 1: the brace is byte 1, "Ditta" takes 2 to 8, the colon is 9
// and the value starts at 10.
TEST(JsonBindTest, ErrorsNameTheMemberButNeverShowItsValue) {
  try {
    BindJson<SampleRequest>(R"({"Ditta":987654321})");
    FAIL();
  } catch (const JsonBindError& e) {
    EXPECT_EQ(std::string(e.what()), "Member \"Ditta\": expected a string, got number (value at byte 10)");
  }
}

// Members come in another order than in Fields, with spaces, tabs and line ends around the colons
// and commas. 2.5E+1 must give 25, and the escaped quote in Ditta must come out as a plain one.
TEST(JsonBindTest, MembersFoundWhateverTheBlanksAndValueForms) {
  auto r = BindJson<SampleRequest>(
      "{\n \"Barcode\" : [ \"a\" , \"b\" ] ,\"UtenteId\"\t:\r\n-7,\"Quantita\":2.5E+1 ,"
      " \"Extra\" : [ { } , null ], \"Ditta\" : \"x\\\"y\" , \"Giorno\":null,\"Grande\":42}");
  EXPECT_EQ(r.Barcode, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.UtenteId, -7);
  EXPECT_DOUBLE_EQ(r.Quantita, 25.0);
  EXPECT_EQ(r.Ditta, "x\"y");
  EXPECT_TRUE(r.Giorno.IsZero());
  EXPECT_EQ(r.Grande, 42);
}

TEST(JsonBindTest, RepeatedMemberTakesTheLastValue) {
  EXPECT_EQ(BindJson<SampleRequest>(R"({"UtenteId":1,"UtenteId":2})").UtenteId, 2);
}

// Depth is arrays + 1, because the outer object is a level of its own. Nested(2) gives
// {"UtenteId":1,"Extra":[[]]}, three levels deep.
std::string Nested(int arrays) {
  return R"({"UtenteId":1,"Extra":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// UtenteId is the first of the n members and the loop adds n - 1 more, so Members(3) has UtenteId,
// m1 and m2. An n of 0 still gives one member.
std::string Members(std::size_t n) {
  std::string body = R"({"UtenteId":1)";
  for (std::size_t i = 1; i < n; ++i) body += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  return body + "}";
}

// UtenteId, Extra and `n` elements of Extra.
std::string Elements(std::size_t n) {
  // The array opens with one 0 already in it, so the loop starts at 1. The count for the whole
  // body is n + 2, which is why the table subtracts 2 to land exactly on the limit.
  std::string body = R"({"UtenteId":1,"Extra":[0)";
  for (std::size_t i = 1; i < n; ++i) body += ",0";
  return body + "]}";
}

// Here the body is a std::string, since the rows build theirs at run time.
struct LimitCase {
  const char* name;
  std::string body;
  const char* messagePart;  // nullptr: the body binds
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// The object itself is the first level; members and elements count at every level.
const LimitCase kLimits[] = {
    {"depth_at_the_limit", Nested(kMaxJsonDepth - 1), nullptr},
    {"depth_over_the_limit", Nested(kMaxJsonDepth), "nested deeper than 32 levels (at byte"},
    {"deep_5_mib", Nested(2600000), "nested deeper than 32 levels (at byte 54)"},
    {"members_at_the_limit", Members(kMaxJsonValues), nullptr},
    {"members_over_the_limit", Members(kMaxJsonValues + 1), "more than 10000 members and elements"},
    {"members_60000", Members(60000), "more than 10000 members and elements"},
    {"elements_at_the_limit", Elements(kMaxJsonValues - 2), nullptr},
    {"elements_over_the_limit", Elements(kMaxJsonValues - 1), "more than 10000 members and elements"},
};

// With 32 levels allowed, the object and 31 arrays pass and the 32nd array is refused. The text
// before the first bracket is 22 bytes long, so the 32nd bracket is byte 54. The row with 2600000
// arrays expects that same position, so the refusal comes at the first level too many, not at the
// end of the body.
class JsonLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(JsonLimitTest, BoundsDepthAndMemberCount) {
  const LimitCase& c = GetParam();
  JsonBody body(c.body);
  if (c.messagePart == nullptr) {
    // The message after << is evaluated only when the expectation fails, that is, when Error does
    // hold a text to dereference.
    EXPECT_FALSE(body.Error()) << *body.Error();
    EXPECT_EQ(body.UserCode("UtenteId"), 1);
    EXPECT_EQ(body.Bind<SampleRequest>().UtenteId, 1);
  } else {
    // ASSERT rather than EXPECT, because the next line dereferences the error and must not run
    // without one.
    ASSERT_TRUE(body.Error());
    EXPECT_NE(body.Error()->find(c.messagePart), std::string::npos) << *body.Error();
    EXPECT_EQ(body.UserCode("UtenteId"), 0) << "a refused body names no user";
    EXPECT_THROW(body.Bind<SampleRequest>(), JsonBindError);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonLimitTest, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

struct UserCodeCase {
  const char* name;
  const char* body;
  std::int32_t code;
};

void PrintTo(const UserCodeCase& c, std::ostream* os) { *os << c.name; }

// A code is returned only for an integer within 32 bits at the top level of a body that parses
// completely; the other rows give 0. In not_json the member itself is well formed, but the body
// breaks after it, so its 7 must not be used. A repeated member yields the last value, in step
// with what BindJson does.
const UserCodeCase kUserCodes[] = {
    {"integer", R"({"UtenteId":7})", 7},
    {"negative_32_bit_end", R"({"UtenteId":-2147483648})", INT32_MIN},
    {"positive_32_bit_end", R"({"UtenteId":2147483647} )", INT32_MAX},
    {"above_32_bits", R"({"UtenteId":2147483648})", 0},
    {"above_64_bits", R"({"UtenteId":18446744073709551615})", 0},
    {"text", R"({"UtenteId":"7"})", 0},
    {"real", R"({"UtenteId":7.0})", 0},
    {"missing", R"({"UserId":7})", 0},
    {"nested_only", R"({"Dati":{"UtenteId":7}})", 0},
    {"not_json", R"({"UtenteId":7,)", 0},
    {"repeated", R"({"UtenteId":7,"UtenteId":8})", 8},
};

class JsonUserCodeTest : public ::testing::TestWithParam<UserCodeCase> {};

TEST_P(JsonUserCodeTest, ReadsTheTopLevelMemberAsTheLoginCheckDoes) {
  EXPECT_EQ(JsonBody(GetParam().body).UserCode("UtenteId"), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonUserCodeTest, ::testing::ValuesIn(kUserCodes),
                         [](const auto& info) { return std::string(info.param.name); });

// Fields does not call TRequest::Fields, so a bind looks at these two members only.
struct LoginBody : TRequest {
  std::string Utente, Password;
  template <class V>
  void Fields(V& v) {
    v("Utente", Utente);
    v("Password", Password);
  }
};

// Malformed login bodies whose fault sits in the password: the error says where
// and what, never any of its text.
const RejectCase kSecretFaults[] = {
    {"cut_inside", R"({"Utente":"mario","Password":"Segreto-4)", "parse error at byte"},
    {"control_character", "{\"Utente\":\"mario\",\"Password\":\"Segreto-4\x01x\"}",
     "parse error at byte 40: invalid string: control character"},
    {"latin1_byte", "{\"Utente\":\"mario\",\"Password\":\"Segreto-4\xe8\"}", "ill-formed UTF-8"},
    {"bad_escape", R"({"Utente":"mario","Password":"Segreto-4\q"})", "parse error at byte"},
    {"number_overflow", R"({"Utente":"mario","Password":9e99999})", "number out of range"},
    {"wrong_kind", R"({"Utente":"mario","Password":99999})", "Member \"Password\": expected a string"},
    {"nested_too_deep", R"({"Utente":"mario","Password":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["Segreto-4"]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
     "nested deeper than 32 levels"},
};

class JsonSecretTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(JsonSecretTest, ErrorShowsNoTextOfTheBody) {
  try {
    BindJson<LoginBody>(GetParam().body);
    FAIL() << "bound";
  } catch (const JsonBindError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find(GetParam().messagePart), std::string::npos) << what;
    // The password is looked for in two pieces, so a message quoting just its start or just its
    // end fails too. 99999 covers both numeric rows, and the two single bytes cover the rows with
    // a raw byte in the text.
    for (const char* secret : {"Segr", "eto-4", "99999", "\xe8", "\x01"})
      EXPECT_EQ(what.find(secret), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonSecretTest, ::testing::ValuesIn(kSecretFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses values that are easy to lose on the way: a negative code, a letter outside ASCII and a leap
// day. Reading and writing share one Fields, so the names agree by construction.
TEST(JsonBindTest, RoundTripsThroughTheWrittenForm) {
  SampleRequest in;
  in.UtenteId = -5;
  in.Ditta = "Città";
  in.Giorno = Date{2024, 2, 29};
  in.Barcode = {"a", "b"};
  auto out = BindJson<SampleRequest>(DumpJson(RenderJson(in)));
  EXPECT_EQ(out.UtenteId, -5);
  EXPECT_EQ(out.Ditta, "Città");
  EXPECT_EQ(out.Giorno, in.Giorno);
  EXPECT_EQ(out.Barcode, in.Barcode);
}

}  // namespace
}  // namespace corvan
