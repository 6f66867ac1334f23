// The fast delivery note routes end to end: the real executable on a copy of
// the demo databases, checked by its replies and by the rows it writes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Date.h"
#include "support/DemoDatabases.h"
#include "support/HttpCall.h"
#include "support/ServiceProcess.h"
#include "support/ServizioSuDemo.h"

namespace corvan {
namespace {

using test::DemoDatabases;
using test::HttpPost;
using test::QueryText;
using test::ServiceProcess;
using Json = nlohmann::ordered_json;

// The routes below "/FastDDT"; PostJson sends as the demo user of DEMO.
class FastDDTRoutesTest : public test::ServizioSuDemo {
 protected:
  // Hides the fixture's own Post, so the call inside must be qualified, or it would call itself
  // without end.
  test::HttpResult Post(const std::string& path, const Json& body, const std::string& type = "application/json") {
    return ServizioSuDemo::Post("/FastDDT" + path, body, type);
  }
  Json PostJson(const std::string& path, Json body) { return PostComeMario("/FastDDT" + path, std::move(body)); }
};

// Paths without the prefix, which Post adds. The login and body type checks run over this list, so
// a new route is covered by them once it is added here.
const char* const kRotte[] = {"/InputDoc",
                              "/InputArticolo",
                              "/InputDoc/CreaDDT",
                              "/InputArticolo/ModificaQuantita",
                              "/InputArticolo/Elimina",
                              "/InputDoc/CheckPreScarico",
                              "/InputDoc/CheckOrdInSospeso"};

TEST_F(FastDDTRoutesTest, LoginBodyTypeAndQuantitiesThatDoNotBind) {
  const Json body = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"SerDoc", "ORC00001"}, {"IdDDT", 1}};
  // The body is complete, so the 403 comes from the missing login alone.
  for (const char* rotta : kRotte) EXPECT_EQ(Post(rotta, body).status, 403) << rotta;
  Login();
  for (const char* rotta : kRotte) {
    auto r = Post(rotta, body, "text/plain");
    EXPECT_EQ(r.status, 500) << rotta;
    // The message is a string inside a JSON reply, so its quotes arrive escaped and the text
    // searched for holds the backslashes too.
    EXPECT_NE(r.body.find("Body ContentType \\\"text/plain\\\" not supported"), std::string::npos) << r.body;
  }
  // Fractional, beyond 32 bits or text: refused by the binding, nothing done.
  const std::string righe = Q("SELECT COUNT(*) FROM RIGHEDDT");
  // 4294967296 is 2 to the 32nd: cut down to 32 bits it would be 0, a quantity that removes the
  // article. -2147483649 is one below the smallest 32-bit integer, and 2.5 would lose its
  // fraction.
  for (const Json& quantita : {Json(2.5), Json(4294967296LL), Json(-2147483649LL), Json("2")}) {
    Json cattivo = {{"UtenteId", 1}, {"Ditta", "DEMO"}, {"SerDoc", "ORC00002"}, {"Barcode", "ART002"},
                    {"IdDDT", 1},    {"Quantita", quantita}};
    EXPECT_EQ(Post("/InputArticolo/ModificaQuantita", cattivo).status, 500) << quantita.dump();
  }
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RIGHEDDT"), righe);
}

// The walk of the README: open an order, make the note, scan, change,
// remove, pre-unload check, pending order.
TEST_F(FastDDTRoutesTest, WalkThroughANote) {
  Login();
  // The barcode is in lower case on purpose: it must find the same order as ORC00002.
  Json doc = PostJson("/InputDoc", {{"SerDoc", "orc00002"}});
  // ordered_json keeps the fields as they were received, so comparing the dump checks their order
  // as well as their values.
  EXPECT_EQ(doc.dump(),
            R"({"Status":"1","Messaggio":"","Articoli":[{"Codice":"ART002","Estensione":"","QtaOrd":10,"QtaSparata":4},)"
            R"({"Codice":"KEPO-1234A","Estensione":"","QtaOrd":3,"QtaSparata":0}],"IdOrdine":0,"IdDDT":2})");
  // A second order is answered with Status 2 and the note that is already open. CreaDDT then makes
  // a separate note instead, with the next id, 3.
  Json offerta = PostJson("/InputDoc", {{"SerDoc", "ORC00001"}});
  EXPECT_EQ(offerta["Status"], "2");
  EXPECT_EQ(offerta["IdDDT"], 2);
  Json crea = PostJson("/InputDoc/CreaDDT", {{"SerDoc", "ORC00001"}});
  EXPECT_EQ(crea["Status"], "1");
  EXPECT_EQ(crea["IdDDT"], 3);

  const Json articolo = {{"SerDoc", "ORC00002"}, {"Barcode", "kepo-1234a"}, {"IdOrdine", 0}, {"IdDDT", 2}};
  Json uno = PostJson("/InputArticolo", articolo);
  // One scan counts one piece: KEPO-1234A goes from 0 to 1 and ART002 is untouched.
  EXPECT_EQ(uno.dump(),
            R"({"Status":"1","Messaggio":"","Articoli":[{"Codice":"ART002","Estensione":"","QtaOrd":10,"QtaSparata":4},)"
            R"({"Codice":"KEPO-1234A","Estensione":"","QtaOrd":3,"QtaSparata":1}]})");
  Json art002 = articolo;
  art002["Barcode"] = "ART002";
  EXPECT_EQ(PostJson("/InputArticolo", art002)["Status"], "1");
  Json modifica = art002;
  // The quantity replaces what the note holds, it is not added to it. Of the 10 pieces ordered 4
  // were delivered before this note, so 6 on the note make 10, and the piece just scanned is not
  // counted on top.
  modifica["Quantita"] = 6;
  Json cambio = PostJson("/InputArticolo/ModificaQuantita", modifica);
  EXPECT_EQ(cambio["Status"], "1") << cambio.dump();
  EXPECT_EQ(cambio["Articoli"][0]["QtaSparata"], 10);
  // One more than the 10 ordered. The rows read next still show 6, so the refusal changed nothing.
  modifica["Quantita"] = 11;
  EXPECT_EQ(PostJson("/InputArticolo/ModificaQuantita", modifica)["Messaggio"],
            "La quantità massima evadibile per l'articolo \"ART002\" è 10");
  EXPECT_EQ(Q("SELECT LIST(NRIGA || ':' || COALESCE(CODICEARTICOLO,'') || ':' || COALESCE(CAST(QUANTITAINCIFRE AS INTEGER),''), ' ') "
              "FROM (SELECT * FROM RIGHEDDT WHERE CODICEDOCUMENTO=2 ORDER BY NRIGA)"),
            "1:: 2:KEPO-1234A:1 3:ART002:6");
  // The order's delivered quantities follow the note: 4 + 6 = 10 for ART002 and 1 for KEPO-1234A.
  EXPECT_EQ(Q("SELECT CAST(QUANTITAEVASA AS INTEGER) || '/' || (SELECT CAST(QUANTITAEVASA AS INTEGER) FROM MOVORD "
              "WHERE ID=6) FROM MOVORD WHERE ID=5"),
            "10/1");

  Json via = PostJson("/InputArticolo/Elimina", articolo);
  EXPECT_EQ(via["Status"], "1");
  EXPECT_EQ(Q("SELECT LIST(NRIGA || ':' || COALESCE(CODICEARTICOLO,''), ' ') "
              "FROM (SELECT * FROM RIGHEDDT WHERE CODICEDOCUMENTO=2 ORDER BY NRIGA)"),
            "1: 2:ART002");

  Json pre = PostJson("/InputDoc/CheckPreScarico", {{"IdDDT", 2}});
  EXPECT_EQ(pre.dump(), R"({"Status":"1","Messaggio":""})");
  // The check also writes: it books one PSV movement with the 6 pieces of ART002 on the note.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM MOVMAG WHERE RIFIDDOC=2 AND CAUSALE='PSV' AND QUANTITA=6"), "1");

  // Order 0009 still has KEPO-1234A in stock to deliver.
  Json sospeso = PostJson("/InputDoc/CheckOrdInSospeso", {{"IdDDT", 2}});
  EXPECT_EQ(sospeso.dump(), R"({"Status":"2","Messaggio":"","NumeroDoc":"0009","DataDoc":"2025-03-02"})");
  Json nessuno = PostJson("/InputDoc/CheckOrdInSospeso", {{"IdDDT", 999}});
  EXPECT_EQ(nessuno.dump(),
            R"({"Status":"-1","Messaggio":"Il DDT ID 999 non è stato trovato","NumeroDoc":"","DataDoc":null})");

  // Zero removes the article; the note holds nothing of the order any more.
  modifica["Quantita"] = 0;
  // Status 2 depends on the steps before: KEPO-1234A was already removed, so ART002 is the last
  // article of the order on the note.
  Json zero = PostJson("/InputArticolo/ModificaQuantita", modifica);
  EXPECT_EQ(zero["Status"], "2");
  EXPECT_EQ(zero["Messaggio"],
            "Nota: gli articoli dell'ordine sono stati completamente rimossi dal DDT.\rEventuali annotazioni "
            "accessorie nel testo però, dovranno essere gestite manualmente");
}

TEST_F(FastDDTRoutesTest, RefusalsKeepTheReplyShape) {
  Login();
  // The refusals are compared as whole texts because the set of fields matters: here the two ids
  // are sent as 0 and the article list is left out altogether.
  EXPECT_EQ(PostJson("/InputDoc", {{"SerDoc", "ORC99999"}}).dump(),
            R"({"Status":"-1","Messaggio":"Il barcode scansionato non appartiene ad un ordine","IdOrdine":0,"IdDDT":0})");
  EXPECT_EQ(PostJson("/InputArticolo", {{"SerDoc", "ORC00002"}, {"Barcode", "ART002"}, {"IdDDT", 555}}).dump(),
            R"({"Status":"-1","Messaggio":"Il DDT ID 555 non è stato trovato"})");
  EXPECT_EQ(PostJson("/InputDoc", {{"SerDoc", "ORC00103"}})["Messaggio"], "L'ordine non ha merce da evadere");
  EXPECT_EQ(PostJson("/InputDoc/CheckPreScarico", {{"IdDDT", 999}}).dump(),
            R"({"Status":"-1","Messaggio":"Il DDT ID 999 non è stato trovato"})");
  EXPECT_EQ(PostJson("/InputDoc/CreaDDT", {{"SerDoc", "ORC00103"}}).dump(),
            R"({"Status":"-1","Messaggio":"L'ordine non ha merce da evadere","IdDDT":0})");
  // Note 2 is made out to C00002; order 0012 is of C00001.
  ASSERT_EQ(PostJson("/InputDoc", {{"SerDoc", "ORC00003"}})["IdDDT"], 2);
  EXPECT_EQ(PostJson("/InputArticolo", {{"SerDoc", "ORC00001"}, {"Barcode", "ART002"}, {"IdDDT", 2}}).dump(),
            R"({"Status":"-1","Messaggio":"Il DDT ID 2 è intestato a un cliente diverso da quello dell'ordine"})");
  // The refused scan left neither a line on the note nor a delivered quantity on the order.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM RIGHEDDT WHERE CODICEDOCUMENTO=2"), "0");
  EXPECT_EQ(Q("SELECT CAST(QUANTITAEVASA AS INTEGER) FROM MOVORD WHERE ID=2"), "0");
}

// Terminals on separate connections scan one article of which the order holds
// 3 pieces, into two notes of the same order.
TEST_F(FastDDTRoutesTest, SimultaneousScansOverHttp) {
  Login();
  ASSERT_EQ(PostJson("/InputDoc", {{"SerDoc", "ORC00002"}})["IdDDT"], 2);
  ASSERT_EQ(PostJson("/InputDoc/CreaDDT", {{"SerDoc", "ORC00002"}})["IdDDT"], 3);
  constexpr int kTerminali = 8;
  // Sized before the threads start: each one writes only its own element, so no lock is needed and
  // the vector never moves.
  std::vector<Json> risposte(kTerminali);
  // Holds the threads back until all of them exist, so that the scans really overlap.
  std::atomic<bool> via{false};
  std::vector<std::thread> terminali;
  for (int i = 0; i < kTerminali; ++i)
    terminali.emplace_back([&, i] {
      while (!via) std::this_thread::yield();
      // Sent without the fixture's helpers, so the body has to name the user and the company
      // itself. Even terminals scan into note 2, odd ones into note 3.
      risposte[i] = HttpPost(port_, "/FastDDT/InputArticolo",
                             Json{{"UtenteId", 1}, {"Ditta", "DEMO"}, {"SerDoc", "ORC00002"},
                                  {"Barcode", "KEPO-1234A"}, {"IdDDT", 2 + i % 2}}
                                 .dump())
                        .Json();
    });
  via = true;
  for (auto& t : terminali) t.join();
  int fatte = 0;
  for (const Json& r : risposte) {
    if (r["Status"] == "1") {
      ++fatte;
      continue;
    }
    // A scan may fail in two ways: the order has no pieces left, or another terminal holds the
    // order or the note. The second message is compared by its beginning only.
    ASSERT_EQ(r["Status"], "-1") << r.dump();
    const std::string m = r["Messaggio"];
    EXPECT_TRUE(m == "L'articolo sparato è già stato totalmente evaso" ||
                m.rfind("L'ordine o il DDT sono in aggiornamento su un altro terminale", 0) == 0)
        << m;
  }
  // The pieces on both notes together must equal the scans answered with success, and so must the
  // delivered quantity on the order: none lost, none counted twice.
  EXPECT_EQ(Q("SELECT CAST(COALESCE(SUM(QUANTITAINCIFRE),0) AS INTEGER) FROM RIGHEDDT WHERE "
              "CODICEARTICOLO='KEPO-1234A'"),
            std::to_string(fatte));
  EXPECT_EQ(Q("SELECT CAST(QUANTITAEVASA AS INTEGER) FROM MOVORD WHERE ID=6"), std::to_string(fatte));
  // Not exactly 3, because scans refused for a conflict are not repeated: 2 successes and 6
  // refusals are a valid outcome too.
  EXPECT_LE(fatte, 3);
  EXPECT_GE(fatte, 1);
}

}  // namespace
}  // namespace corvan
