// The observer's counting and exposition on an in-process route table, the
// Status values that may become labels, the administration password hash and
// the throttle of failed tries.

#include <gtest/gtest.h>

#include <chrono>

#include "api/RegistroLogin.h"
#include "api/RouteTable.h"
#include "api/admin/Osservatorio.h"
#include "api/admin/PasswordStato.h"
#include "api/admin/Rallentatore.h"
#include "support/Prometheus.h"

namespace corvan {
namespace {

using test::Esposizione;

// Three routes under two controllers. The handlers do nothing and are not run here: the tests hand
// ready replies to the observer, so the table serves just to turn a method, path and Accept into a
// route name.
RouteTable DueRotte() {
  RouteTable routes;
  auto nulla = [](ActionContext&) {};
  routes.Add(Controller{"Prova", "/prova",
                        {Action{"Uno", "POST", "/uno", "application/json", "", LoginCheck::None, nulla},
                         Action{"Due", "GET", "/due", "text/plain", "", LoginCheck::None, nulla}}});
  routes.Add(Controller{"Utente", "/user", {Action{"Login", "POST", "/login", "application/json", "", LoginCheck::None, nulla}}});
  return routes;
}

WebRequest Richiesta(const char* metodo, const char* percorso, std::string corpo = {}) {
  WebRequest r;
  r.method = metodo;
  r.path = percorso;
  r.accept = "*/*";
  r.body = std::move(corpo);
  r.clientAddress = "10.0.0.7";
  return r;
}

WebReply Risposta(int status, std::string corpo) {
  WebReply r;
  r.status = status;
  r.body = std::move(corpo);
  return r;
}

// Six requests with their replies go through Inizio and Fine, then the same counts are read back
// twice: from the metrics text and from the JSON of Stato. The two must agree on what a route is
// and on what counts as a failure.
TEST(OsservatorioTest, CountsByRouteCodeAndStatusAndKeepsFailuresWithoutRequestText) {
  RouteTable routes = DueRotte();
  RegistroLogin registro;
  // Same address as in Richiesta and same code as the UtenteId in the bodies below. This pair is
  // the one terminal expected in Stato, and the name is stored with trailing blanks to see them
  // removed.
  registro.Registra("10.0.0.7", 3);
  registro.Nomi().Ricorda(3, "MARIO   ");
  Osservatorio o(routes, registro, Osservatorio::Impostazioni{true, false});
  struct Passo {
    WebRequest richiesta;
    WebReply risposta;
  };
  // The first two paths differ in case and must fall under one route. The fourth holds a quote, a
  // line break and braces, which would break a label if the path were copied into the metrics;
  // matching no route, it is counted as "none".
  const Passo passi[] = {
      {Richiesta("POST", "/PROVA/UNO", R"({"UtenteId":3})"), Risposta(200, R"({"Messaggio":"","Status":"0"})")},
      {Richiesta("POST", "/prova/uno", R"({"UtenteId":3})"), Risposta(200, R"({"Messaggio":"Articolo mancante","Status":"-1"})")},
      {Richiesta("GET", "/prova/due"), Risposta(200, "CorvanLinkRestDemo01")},
      {Richiesta("GET", "/altro\"\n{segreto}"), Risposta(404, R"({"message":"No route"})")},
      {Richiesta("POST", "/user/login", R"({"Utente":"x","Password":"p"})"), Risposta(200, R"({"Status":"1","UserId":3})")},
      {Richiesta("POST", "/user/login", R"({"Utente":"x","Password":"p"})"), Risposta(200, R"({"Status":"0"})")},
  };
  for (const Passo& p : passi) {
    // Inizio and Fine go in pairs, and the value returned by the first is handed to the second.
    // After six complete pairs the in-flight gauge has to be back at 0.
    auto r = o.Inizio();
    o.Fine(r, p.richiesta, p.risposta);
  }
  const std::string testo = o.TestoMetriche();
  Esposizione e = Esposizione::Leggi(testo);
  // Both replies had HTTP code 200, so the code label holds 2 while the status label splits them
  // into one "0" and one "-1".
  EXPECT_EQ(e.Valore("corvan_http_requests_total", {{"route", "/prova/uno"}, {"code", "200"}}), 2);
  EXPECT_EQ(e.Valore("corvan_http_reply_status_total", {{"route", "/prova/uno"}, {"status", "-1"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_reply_status_total", {{"route", "/prova/uno"}, {"status", "0"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_requests_total", {{"route", "none"}, {"code", "404"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_request_duration_seconds_count", {{"route", "/prova/due"}}), 1);
  // A login's outcome comes from the reply's Status, not from the HTTP code: both logins answered
  // 200, "1" with a UserId counts as succeeded and "0" as failed.
  EXPECT_EQ(e.Valore("corvan_logins_total", {{"result", "succeeded"}}), 1);
  EXPECT_EQ(e.Valore("corvan_logins_total", {{"result", "failed"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_requests_in_flight"), 0);
  EXPECT_EQ(testo.find("segreto"), std::string::npos);

  const auto stato = o.Stato();
  // Failures are HTTP errors and negative Status values (a refused login is
  // an answer, not a failure); newest first.
  ASSERT_EQ(stato["errori"].size(), 2u);
  // The 404 was the fourth request and the Status "-1" the second, so the 404 stands at index 0.
  EXPECT_EQ(stato["errori"][0]["rotta"], "none");
  EXPECT_EQ(stato["errori"][0]["codice"], 404);
  EXPECT_EQ(stato["errori"][0]["messaggio"], "No route");
  EXPECT_EQ(stato["errori"][1]["rotta"], "/prova/uno");
  // The failed request carried UtenteId 3, and the name comes from the one remembered for that
  // code. The 404 had no body, hence no user and an empty name.
  EXPECT_EQ(stato["errori"][1]["utente"], 3);
  EXPECT_EQ(stato["errori"][1]["nome"], "MARIO");
  EXPECT_EQ(stato["errori"][0]["nome"], "");
  EXPECT_EQ(stato["errori"][1]["messaggio"], "Articolo mancante");
  ASSERT_EQ(stato["terminali"].size(), 1u);
  EXPECT_EQ(stato["terminali"][0]["utente"], 3);
  EXPECT_EQ(stato["terminali"][0]["nome"], "MARIO");
  EXPECT_EQ(stato["rotte"][0]["rotta"], "/prova/uno");
  EXPECT_EQ(stato["rotte"][0]["conteggio"], 2);
  // One of the two requests failed although both had HTTP 200: the negative Status alone makes it
  // a failure.
  EXPECT_EQ(stato["rotte"][0]["fallite"], 1);
  EXPECT_TRUE(stato["rotte"][0]["p50"].is_number());
  // Minute by minute, the oldest first: everything so far is in this minute,
  // the last one (a run that crosses a minute's end has it in the two last).
  for (const auto& rotta : stato["rotte"]) {
    SCOPED_TRACE(rotta["rotta"].get<std::string>());
    ASSERT_EQ(rotta["minuti"].size(), static_cast<std::size_t>(Osservatorio::kMinutiFinestra));
    std::uint64_t richieste = 0, fallite = 0;
    for (std::size_t i = 0; i < rotta["minuti"].size(); ++i) {
      const std::uint64_t r = rotta["minuti"][i]["richieste"], f = rotta["minuti"][i]["fallite"];
      // With n minutes in the window, indexes 0 to n-3 must be empty; the last two are exempt
      // because the minute may have turned during the test.
      if (i + 2 < rotta["minuti"].size()) EXPECT_EQ(r, 0u) << i;
      richieste += r;
      fallite += f;
    }
    // The sum holds whichever of the last two minutes the requests fell in, so this check does not
    // depend on the clock.
    EXPECT_EQ(richieste, rotta["conteggio"].get<std::uint64_t>());
    EXPECT_EQ(fallite, rotta["fallite"].get<std::uint64_t>());
  }
}

// A user's name is kept once per user code, the last login's, without its
// trailing blanks and cut before a character beyond the bound.
TEST(NomiUtentiTest, KeepsTheLastNameOfEachCodeWithinItsBound) {
  NomiUtenti nomi;
  // A code without a remembered name gives an empty text, not an error.
  EXPECT_EQ(nomi.Di(1), "");
  nomi.Ricorda(1, "MARIO ");
  nomi.Ricorda(2, "LUCIA");
  nomi.Ricorda(1, "MARIO ROSSI");
  EXPECT_EQ(nomi.Di(1), "MARIO ROSSI");
  EXPECT_EQ(nomi.Di(2), "LUCIA");
  // "è" is two bytes: one that would straddle the bound goes whole.
  const std::string lungo = std::string(NomiUtenti::kLunghezzaMassima - 1, 'A') + "\xC3\xA8";
  // The name is one byte over the bound: kLunghezzaMassima - 1 letters plus 2 bytes. A cut at
  // exactly the bound would keep the first half of the last character and leave invalid UTF-8.
  nomi.Ricorda(3, lungo);
  EXPECT_EQ(nomi.Di(3), std::string(NomiUtenti::kLunghezzaMassima - 1, 'A'));
}

// Two observers with different tables take turns on one thread, and the Accept header changes in
// between. A route carried over from the previous step would land in the wrong count.
TEST(OsservatorioTest, RepeatedRequestsOnOneThreadCountTheRouteOfEachObserversOwnTable) {
  RouteTable tutte = DueRotte();
  RouteTable soloLogin;
  soloLogin.Add(Controller{"Utente", "/user", {Action{"Login", "POST", "/login", "application/json", "", LoginCheck::None,
                                                     [](ActionContext&) {}}}});
  RegistroLogin registro;
  Osservatorio a(tutte, registro, Osservatorio::Impostazioni{true, false});
  Osservatorio b(soloLogin, registro, Osservatorio::Impostazioni{true, false});
  WebRequest testo = Richiesta("GET", "/prova/due");
  WebRequest json = testo;
  json.accept = "application/json";  // the route produces text only
  struct Passo {
    Osservatorio* osservatorio;
    const WebRequest* richiesta;
  };
  // Observer a gets the text request at steps 1, 4 and 6, which makes 3 for /prova/due, and the
  // JSON one at step 3, which makes 1 for "none". Observer b gets the text request twice, and its
  // table has no such route, which makes 2 for "none".
  const Passo passi[] = {{&a, &testo}, {&b, &testo}, {&a, &json}, {&a, &testo}, {&b, &testo}, {&a, &testo}};
  for (const Passo& p : passi) p.osservatorio->Fine(p.osservatorio->Inizio(), *p.richiesta, Risposta(200, "x"));

  Esposizione ea = Esposizione::Leggi(a.TestoMetriche());
  EXPECT_EQ(ea.Valore("corvan_http_requests_total", {{"route", "/prova/due"}, {"code", "200"}}), 3);
  // The code is still 200 because it is taken from the reply given to Fine; not finding a route
  // does not change it.
  EXPECT_EQ(ea.Valore("corvan_http_requests_total", {{"route", "none"}, {"code", "200"}}), 1);
  Esposizione eb = Esposizione::Leggi(b.TestoMetriche());
  EXPECT_EQ(eb.Valore("corvan_http_requests_total", {{"route", "none"}, {"code", "200"}}), 2);
}

// Each distinct label value starts a new time series in Prometheus, so a reply must not be able to
// create values freely. Anything odd is gathered under "other", and a body without a Status, JSON
// or not, under "none".
TEST(OsservatorioTest, OnlyShortNumericStatusValuesBecomeLabels) {
  struct Caso {
    const char* corpo;
    const char* atteso;
  };
  // "12345" is a number but too long. "-" and "1-" are made of allowed characters in the wrong
  // places, so checking the characters one by one would not be enough.
  const Caso casi[] = {
      {R"({"Status":"1"})", "1"},       {R"({"Status":"-1"})", "-1"},
      {R"({"Status":"12345"})", "other"}, {R"({"Status":"abc"})", "other"},
      {R"({"Status":"-"})", "other"},   {R"({"Status":"1-"})", "other"},
      {R"({"Messaggio":"x"})", "none"}, {"CorvanLinkRestDemo01", "none"},
  };
  for (const Caso& c : casi) EXPECT_EQ(ValoreStatus(Risposta(200, c.corpo)), c.atteso) << c.corpo;
}

TEST(PasswordStatoTest, HashVerifiesOnlyItsPasswordAndMalformedHashesNever) {
  const std::string hash = HashPasswordStato("Stato-2025", 1000);
  // A result of 0 from rfind with position 0 means the text starts with this prefix. The iteration
  // count is stored in the hash, so verification needs nothing but the password and the hash.
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$1000$", 0), 0u) << hash;
  EXPECT_TRUE(VerificaPasswordStato("Stato-2025", hash));
  EXPECT_NE(HashPasswordStato("Stato-2025", 1000), hash);  // a new salt each time
  // Near misses: another case, a trailing blank, one character less. The password is compared as
  // it is, without trimming or folding.
  const char* sbagliate[] = {"", "stato-2025", "Stato-2025 ", "Stato-202"};
  for (const char* p : sbagliate) EXPECT_FALSE(VerificaPasswordStato(p, hash)) << p;
  // Past the first two, each text spoils one field of the format: a count of 0, another algorithm,
  // a salt that is not hexadecimal, a digest of 62 digits instead of 64, a missing salt.
  const std::string malformati[] = {"", "Stato-2025", "pbkdf2-sha256$0$00$" + std::string(64, '0'),
                                    "pbkdf2-sha1$1000$00$" + std::string(64, '0'),
                                    "pbkdf2-sha256$1000$zz$" + std::string(64, '0'),
                                    "pbkdf2-sha256$1000$00$" + std::string(62, '0'),
                                    "pbkdf2-sha256$1000$$" + std::string(64, '0')};
  for (const auto& m : malformati) {
    // The format check and the verification must refuse the same texts, and by returning false
    // rather than by throwing.
    EXPECT_FALSE(HashPasswordStatoValido(m)) << m;
    EXPECT_FALSE(VerificaPasswordStato("Stato-2025", m)) << m;
  }
}

TEST(RallentatoreTest, FiveFailuresInARowMakeTheAddressWaitAndOthersAreNotTouched) {
  RallentatoreSemplice r;
  // Permission is asked before each failure is recorded, so the last free try is still allowed;
  // the refusal comes with the request after it.
  for (int i = 0; i < RallentatoreSemplice::kTentativiLiberi; ++i) {
    EXPECT_TRUE(r.Consentito("10.0.0.1")) << i;
    r.Esito("10.0.0.1", false);
  }
  EXPECT_FALSE(r.Consentito("10.0.0.1"));
  EXPECT_TRUE(r.Consentito("10.0.0.2"));
  r.Esito("10.0.0.2", false);
  r.Esito("10.0.0.2", true);  // a success clears the count
  // One failure came before the success. Had it not been cleared, 1 + (kTentativiLiberi - 1) would
  // reach the limit and the next check would refuse.
  for (int i = 0; i < RallentatoreSemplice::kTentativiLiberi - 1; ++i) r.Esito("10.0.0.2", false);
  EXPECT_TRUE(r.Consentito("10.0.0.2"));
}

}  // namespace
}  // namespace corvan
