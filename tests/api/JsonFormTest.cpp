/*
 * Exercises the JSON writer and reader on small body types made for the purpose. Each type lists
 * its members once, in a Fields template, and that list serves both RenderJson and BindJson: its
 * names are the JSON names and its order is the order in the text. The tests first compare written
 * text exactly, then bind JSON into a request, then go through a table of bodies that must be
 * refused with JsonBindError. A last test writes a request and reads it back, joining the two
 * halves.
 */
#include "api/JsonForm.h"

#include <gtest/gtest.h>

#include "base/TRequest.h"
#include "base/TResponse.h"

namespace corvan {
namespace {

// Used both as a list element and as an optional object, so the nested forms are covered too.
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
  template <class V>
  void Fields(V& v) {
    // Fields here hides the one of TResponse, so without this call Status and Messaggio would be
    // missing from the text. Calling it first puts them ahead of the other members.
    TResponse::Fields(v);
    v("Data", Data);
    v("Prezzo", Prezzo);
    v("Flag", Flag);
    v("Codici", Codici);
    v("Righe", Righe);
    v("Dettaglio", Dettaglio);
  }
};

struct SampleRequest : TRequest {
  std::int64_t Grande = 0;
  double Quantita = 0;
  Date Giorno;
  std::vector<std::string> Barcode;
  template <class V>
  void Fields(V& v) {
    // Brings in UtenteId and Ditta, which the bind tests rely on.
    TRequest::Fields(v);
    v("Grande", Grande);
    v("Quantita", Quantita);
    v("Giorno", Giorno);
    v("Barcode", Barcode);
  }
};

TEST(JsonRenderTest, MemberOrderStatusTextZeroDateAndEmptyArraysLeftOut) {
  SampleReply r;
  r.Status = "1";
  // Codici and Righe are empty and do not appear at all, while the zero date and the empty
  // optional are written as null. The real 0 keeps its decimal form, 0.0.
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

TEST(JsonRenderTest, ConstructorsSetStatusText) {
  EXPECT_EQ(TResponse(1).Status, "1");
  EXPECT_EQ(TResponse(-1).Status, "-1");
  EXPECT_EQ(TResponse("RIP").Status, "RIP");
  EXPECT_EQ(TResponse().Status, "");
}

TEST(JsonRenderTest, InvalidUtf8IsReplacedNotFatal) {
  TResponse r("0");
  // A lone byte e8 followed by the end of the text is not valid UTF-8, and the JSON library's dump
  // throws on such text by default.
  r.Messaggio = "caf\xe8";
  EXPECT_NO_THROW(DumpJson(RenderJson(r)));
}

TEST(JsonBindTest, ReadsDeclaredMembersAndIgnoresOthers) {
  // 5000000000 does not fit in 32 bits, so it shows that Grande is read at its full width. Extra
  // is nested, and is skipped whole.
  auto r = BindJson<SampleRequest>(
      R"({"UtenteId":7,"Ditta":"DEMO","Extra":{"x":[1,2]},"Grande":5000000000,"Quantita":2.5,)"
      R"("Giorno":"2025-03-27","Barcode":["800","801"]})");
  EXPECT_EQ(r.UtenteId, 7);
  EXPECT_EQ(r.Ditta, "DEMO");
  EXPECT_EQ(r.Grande, 5000000000LL);
  EXPECT_DOUBLE_EQ(r.Quantita, 2.5);
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ(r.Giorno, (Date{2025, 3, 27}));
  EXPECT_EQ(r.Barcode, (std::vector<std::string>{"800", "801"}));
}

TEST(JsonBindTest, AbsentAndNullMembersKeepInitialValues) {
  auto r = BindJson<SampleRequest>(R"({"UtenteId":3,"Ditta":null})");
  EXPECT_EQ(r.UtenteId, 3);
  EXPECT_EQ(r.Ditta, "");
  EXPECT_TRUE(r.Giorno.IsZero());
  EXPECT_DOUBLE_EQ(r.Quantita, 0);
}

TEST(JsonBindTest, IntegerAcceptedWhereARealIsDeclared) {
  // The opposite, a real for an integer, is refused: see real_for_integer below.
  EXPECT_DOUBLE_EQ(BindJson<SampleRequest>(R"({"Quantita":3})").Quantita, 3.0);
}

struct RejectCase {
  const char* name;
  const char* body;
  const char* messagePart;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

// The 32-bit cases lie one step outside the range at each end, and 18446744073709551615 fits an
// unsigned 64-bit integer but not the signed Grande. 2025-02-30 has the right form but is no day
// of the calendar, so both are checked. A wrong list element is reported under the name of its
// list.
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
    // Reached only if the body was bound. An exception of another type is not caught here and
    // fails the test as well.
    FAIL() << "bound " << c.body;
  } catch (const JsonBindError& e) {
    EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonRejectTest, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonBindTest, ErrorsNameTheMemberButNeverShowItsValue) {
  try {
    BindJson<SampleRequest>(R"({"Ditta":987654321})");
    FAIL();
  } catch (const JsonBindError& e) {
    // Compared in full, so the value cannot appear anywhere in the message. The offset counts from
    // 0: {"Ditta": takes bytes 0 to 8, and the number starts at 9.
    EXPECT_EQ(std::string(e.what()), "Member \"Ditta\": expected a string, got number (value at byte 9)");
  }
}

TEST(JsonBindTest, RoundTripsThroughTheWrittenForm) {
  SampleRequest in;
  in.UtenteId = -5;
  in.Ditta = "Città";
  // A leap day, which the reader's calendar check must accept.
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
