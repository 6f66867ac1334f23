/*
 * Checks the JSON schemas and the sample body derived from the same Fields visitors that drive
 * reading and writing. SchemaSet::Ref takes a class and a role, returns a reference to its schema
 * and enters that class, with the classes nested in it, in the set that Schemas exposes. The role
 * changes the result: a reply schema states what is written, a request schema what is tolerated.
 * One set cannot hold a class in both roles, so tests that compare the two roles use a set for
 * each.
 */
#include "api/engine/JsonSchema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/bodies/TResponse.h"

namespace corvan {
namespace {

// The class name is part of what is tested: it is the key of the schema and the end of each $ref
// to it.
struct Riga {
  std::string Codice;
  template <class V>
  void Fields(V& v) {
    v("Codice", Codice);
  }
};

// One member of each kind the JSON form knows.
struct Tutto : TResponse {
  bool Flag = false;
  std::int32_t Qta = 0;
  std::int64_t Id = 0;
  double Prezzo = 0;
  std::string Testo;
  Date Data;
  std::vector<std::string> Codici;
  std::vector<Riga> Righe;
  std::optional<Riga> Dettaglio;
  // Held directly, not as an optional, so a reply always has an object here and its schema is the
  // bare reference. Dettaglio may be empty and therefore allows null in a reply too.
  Riga Prima;
  template <class V>
  void Fields(V& v) {
    TResponse::Fields(v);
    v("Flag", Flag);
    v("Qta", Qta);
    v("Id", Id);
    v("Prezzo", Prezzo);
    v("Testo", Testo);
    v("Data", Data);
    v("Codici", Codici);
    v("Righe", Righe);
    v("Dettaglio", Dettaglio);
    v("Prima", Prima);
  }
};

// The member text serves twice, as the key into the schema's properties and as the name of the
// test, so it must be a plain identifier and unique in the table.
struct Caso {
  const char* member;
  const char* reply;    // the member's schema in a reply
  const char* request;  // and in a request
};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.member; }

// In a request every kind also allows null, because the reader treats null like an absent member.
// In a reply only Data and Dettaglio do, as a zero date and an empty optional are written as null.
// Reply lists carry minItems 1 since an empty list is never written. A $ref cannot take a second
// type beside it, so null is added through anyOf.
const Caso kCasi[] = {
    {"Status", R"({"type":"string"})", R"({"type":["string","null"]})"},
    {"Flag", R"({"type":"boolean"})", R"({"type":["boolean","null"]})"},
    {"Qta", R"({"type":"integer","format":"int32"})", R"({"type":["integer","null"],"format":"int32"})"},
    {"Id", R"({"type":"integer","format":"int64"})", R"({"type":["integer","null"],"format":"int64"})"},
    {"Prezzo", R"({"type":"number","format":"double"})", R"({"type":["number","null"],"format":"double"})"},
    {"Data", R"({"type":["string","null"],"format":"date"})", R"({"type":["string","null"],"format":"date"})"},
    {"Codici", R"({"type":"array","minItems":1,"items":{"type":"string"}})",
     R"({"type":["array","null"],"items":{"type":"string"}})"},
    {"Righe", R"({"type":"array","minItems":1,"items":{"$ref":"#/components/schemas/Riga"}})",
     R"({"type":["array","null"],"items":{"$ref":"#/components/schemas/Riga"}})"},
    {"Dettaglio", R"({"anyOf":[{"$ref":"#/components/schemas/Riga"},{"type":"null"}]})",
     R"({"anyOf":[{"$ref":"#/components/schemas/Riga"},{"type":"null"}]})"},
    {"Prima", R"({"$ref":"#/components/schemas/Riga"})",
     R"({"anyOf":[{"$ref":"#/components/schemas/Riga"},{"type":"null"}]})"},
};

class JsonSchemaMemberTest : public ::testing::TestWithParam<Caso> {};

TEST_P(JsonSchemaMemberTest, EachKindIsDescribedAsTheWriterWritesItAndTheReaderReadsIt) {
  // Two sets, since asking one set for the same class in the other role throws.
  SchemaSet replies, requests;
  EXPECT_EQ(replies.Ref<Tutto>(BodyRole::Reply).dump(), R"({"$ref":"#/components/schemas/Tutto"})");
  requests.Ref<Tutto>(BodyRole::Request);
  // Compares dumped text, so the order of the keys inside each schema counts as well as their
  // values.
  EXPECT_EQ(replies.Schemas()["Tutto"]["properties"][GetParam().member].dump(), GetParam().reply);
  EXPECT_EQ(requests.Schemas()["Tutto"]["properties"][GetParam().member].dump(), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Members, JsonSchemaMemberTest, ::testing::ValuesIn(kCasi),
                         [](const auto& info) { return std::string(info.param.member); });

// A reply requires what the writer always writes (every member but the lists,
// left out when empty) and nothing else; a request requires nothing and
// allows members it does not declare, which the reader ignores.
TEST(JsonSchemaTest, AReplyRequiresAllButItsListsAndARequestNothing) {
  SchemaSet replies, requests;
  replies.Ref<Tutto>(BodyRole::Reply);
  requests.Ref<Tutto>(BodyRole::Request);
  // The names follow the order of Fields, base members first. Of the twelve members visited,
  // Codici and Righe are missing here; Data and Dettaglio are required although they may be null,
  // because their keys are still written.
  EXPECT_EQ(replies.Schemas()["Tutto"]["required"].dump(),
            R"(["Status","Messaggio","Flag","Qta","Id","Prezzo","Testo","Data","Dettaglio","Prima"])");
  EXPECT_EQ(replies.Schemas()["Tutto"]["additionalProperties"], false);
  EXPECT_FALSE(requests.Schemas()["Tutto"].contains("required"));
  EXPECT_FALSE(requests.Schemas()["Tutto"].contains("additionalProperties"));
  // The nested object once, under its class name, after the object that met it.
  std::vector<std::string> names;
  // Riga is reached through Righe, Dettaglio and Prima, yet must be entered just once.
  for (const auto& [name, _] : replies.Schemas().items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Tutto", "Riga"}));
}

// Riga is never asked for as a reply directly: it enters the set through Tutto. The refusal must
// therefore cover nested classes as well as the one passed to Ref.
TEST(JsonSchemaTest, AClassInARequestAndInAReplyIsRefused) {
  SchemaSet set;
  set.Ref<Tutto>(BodyRole::Reply);
  EXPECT_THROW(set.Ref<Riga>(BodyRole::Request), std::logic_error);
}

TEST(JsonSchemaTest, TheSampleSetsEveryMemberAndFillsEveryList) {
  const Json sample = SampleJson<Tutto>();
  for (const char* member : {"Status", "Flag", "Qta", "Id", "Prezzo", "Testo", "Data", "Codici", "Righe", "Dettaglio",
                             "Prima"}) {
    // Stops the test when a key is missing, so that the line below never indexes an absent member.
    ASSERT_TRUE(sample.contains(member)) << member;
    EXPECT_FALSE(sample[member].is_null()) << member;
  }
  // One element is enough to fill a list, and that element has its own members set in turn.
  EXPECT_EQ(sample["Righe"].dump(), R"([{"Codice":"X"}])");
  EXPECT_EQ(sample["Data"], "2025-03-27");
  // The name comes without its namespaces, although Tutto sits in corvan and in an unnamed
  // namespace.
  EXPECT_EQ(BodyName(typeid(Tutto)), "Tutto");
}

}  // namespace
}  // namespace corvan
