// The observer's counting and exposition on an in-process route table, the
// Status values that may become labels, the administration password hash and
// the throttle of failed tries.

#include <gtest/gtest.h>

#include <chrono>

#include "agents/user/RegistroLogin.h"
#include "api/engine/Engine.h"
#include "api/engine/RouteTable.h"
#include "api/observation/Observer.h"
#include "api/admin/StatusPassword.h"
#include "api/admin/Throttle.h"
#include "support/Prometheus.h"

namespace corvan {
namespace {

using test::Esposizione;

// A route's full path is its controller's prefix followed by the action's own path: "/prova" and
// "/uno" make "/prova/uno". The handlers do nothing, because these tests hand the observer
// ready-made replies instead of running an action.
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

// What the engine tells the observer of a request and its reply.
RequestReport Racconto(const Engine& motore, const WebRequest& richiesta, const WebReply& risposta) {
  RequestReport resoconto;
  motore.Descrivi(richiesta, risposta, resoconto);
  return resoconto;
}

WebReply Risposta(int status, std::string corpo) {
  WebReply r;
  r.status = status;
  r.body = std::move(corpo);
  return r;
}

TEST(ObserverTest, CountsByRouteCodeAndStatusAndKeepsFailuresWithoutRequestText) {
  RegistroLogin registro;
  Engine motore(DueRotte(), registro);
  // The address is the one Richiesta puts in its requests, so the registry and the requests speak
  // of one terminal.
  registro.Registra("10.0.0.7", 3);
  registro.Nomi().Ricorda(3, "MARIO   ");
  Observer o(motore.Routes(), registro, Observer::Settings{true, false});
  struct Passo {
    WebRequest richiesta;
    WebReply risposta;
  };
  // The first path is in capitals and must still count under the table's spelling. The unrouted
  // one holds a quote, a line break and braces, which would spoil a label written unescaped, and a
  // marker word searched for below.
  const Passo passi[] = {
      {Richiesta("POST", "/PROVA/UNO", R"({"UtenteId":3})"), Risposta(200, R"({"Messaggio":"","Status":"0"})")},
      {Richiesta("POST", "/prova/uno", R"({"UtenteId":3})"), Risposta(200, R"({"Messaggio":"Articolo mancante","Status":"-1"})")},
      {Richiesta("GET", "/prova/due"), Risposta(200, "CorvanLinkRestDemo01")},
      {Richiesta("GET", "/altro\"\n{segreto}"), Risposta(404, R"({"message":"No route"})")},
      {Richiesta("POST", "/user/login", R"({"Utente":"x","Password":"p"})"), Risposta(200, R"({"Status":"1","UserId":3})")},
      {Richiesta("POST", "/user/login", R"({"Utente":"x","Password":"p"})"), Risposta(200, R"({"Status":"0"})")},
  };
  for (const Passo& p : passi) {
    // Begin is matched by End for each exchange; the in-flight gauge checked below is back at 0
    // when they balance.
    auto r = o.Begin();
    o.End(r, p.richiesta, p.risposta, Racconto(motore, p.richiesta, p.risposta));
  }
  const std::string testo = o.MetricsText();
  Esposizione e = Esposizione::Leggi(testo);
  EXPECT_EQ(e.Valore("corvan_http_requests_total", {{"route", "/prova/uno"}, {"code", "200"}}), 2);
  EXPECT_EQ(e.Valore("corvan_http_reply_status_total", {{"route", "/prova/uno"}, {"status", "-1"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_reply_status_total", {{"route", "/prova/uno"}, {"status", "0"}}), 1);
  // A request without a route is counted under "none", so paths invented by clients add no label
  // values of their own.
  EXPECT_EQ(e.Valore("corvan_http_requests_total", {{"route", "none"}, {"code", "404"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_request_duration_seconds_count", {{"route", "/prova/due"}}), 1);
  // Both logins were answered with code 200; the Status in the reply tells them apart, "1" for
  // succeeded and "0" for failed.
  EXPECT_EQ(e.Valore("corvan_logins_total", {{"result", "succeeded"}}), 1);
  EXPECT_EQ(e.Valore("corvan_logins_total", {{"result", "failed"}}), 1);
  EXPECT_EQ(e.Valore("corvan_http_requests_in_flight"), 0);
  EXPECT_EQ(testo.find("segreto"), std::string::npos);

  const auto stato = o.Status();
  // Failures are HTTP errors and negative Status values (a refused login is
  // an answer, not a failure); newest first.
  ASSERT_EQ(stato["errori"].size(), 2u);
  // The 404 was the fourth exchange and the "-1" reply the second, so the 404 comes first in the
  // list.
  EXPECT_EQ(stato["errori"][0]["rotta"], "none");
  EXPECT_EQ(stato["errori"][0]["codice"], 404);
  EXPECT_EQ(stato["errori"][0]["messaggio"], "No route");
  EXPECT_EQ(stato["errori"][1]["rotta"], "/prova/uno");
  EXPECT_EQ(stato["errori"][1]["utente"], 3);
  EXPECT_EQ(stato["errori"][1]["nome"], "MARIO");
  // This request had no body to name a user, so its entry has no name, although its address is
  // registered for user 3.
  EXPECT_EQ(stato["errori"][0]["nome"], "");
  EXPECT_EQ(stato["errori"][1]["messaggio"], "Articolo mancante");
  ASSERT_EQ(stato["terminali"].size(), 1u);
  EXPECT_EQ(stato["terminali"][0]["utente"], 3);
  EXPECT_EQ(stato["terminaliInTutto"], 1);
  EXPECT_EQ(stato["terminali"][0]["nome"], "MARIO");
  EXPECT_EQ(stato["rotte"][0]["rotta"], "/prova/uno");
  EXPECT_EQ(stato["rotte"][0]["conteggio"], 2);
  EXPECT_EQ(stato["rotte"][0]["fallite"], 1);
  EXPECT_TRUE(stato["rotte"][0]["p50"].is_number());
  // Minute by minute, the oldest first: everything so far is in this minute,
  // the last one (a run that crosses a minute's end has it in the two last).
  for (const auto& rotta : stato["rotte"]) {
    SCOPED_TRACE(rotta["rotta"].get<std::string>());
    ASSERT_EQ(rotta["minuti"].size(), static_cast<std::size_t>(Observer::kWindowMinutes));
    std::uint64_t richieste = 0, fallite = 0;
    for (std::size_t i = 0; i < rotta["minuti"].size(); ++i) {
      const std::uint64_t r = rotta["minuti"][i]["richieste"], f = rotta["minuti"][i]["fallite"];
      // With five minutes, say, indexes 0 to 2 must be empty while 3 and 4 may hold requests.
      // Adding on the left avoids subtracting from an unsigned size.
      if (i + 2 < rotta["minuti"].size()) EXPECT_EQ(r, 0u) << i;
      richieste += r;
      fallite += f;
    }
    EXPECT_EQ(richieste, rotta["conteggio"].get<std::uint64_t>());
    EXPECT_EQ(fallite, rotta["fallite"].get<std::uint64_t>());
  }
}

// A user's name is kept once per user code, the last login's, without its
// trailing blanks and cut before a character beyond the bound.
TEST(NomiUtentiTest, KeepsTheLastNameOfEachCodeWithinItsBound) {
  NomiUtenti nomi;
  EXPECT_EQ(nomi.Di(1), "");
  nomi.Ricorda(1, "MARIO ");
  nomi.Ricorda(2, "LUCIA");
  nomi.Ricorda(1, "MARIO ROSSI");
  EXPECT_EQ(nomi.Di(1), "MARIO ROSSI");
  EXPECT_EQ(nomi.Di(2), "LUCIA");
  // "è" is two bytes: one that would straddle the bound goes whole.
  const std::string lungo = std::string(NomiUtenti::kLunghezzaMassima - 1, 'A') + "\xC3\xA8";
  // The bound less one in letters, plus two bytes, is one byte too many. A cut exactly at the
  // bound would keep the first byte of "è" alone, which is not valid UTF-8.
  nomi.Ricorda(3, lungo);
  EXPECT_EQ(nomi.Di(3), std::string(NomiUtenti::kLunghezzaMassima - 1, 'A'));
}

TEST(ObserverTest, TheStatusListsTheMostRecentTerminalsAndCountsThemAll) {
  RouteTable routes = DueRotte();
  RegistroLogin registro;
  constexpr int kTerminali = static_cast<int>(Observer::kTerminalsShown) + 50;
  // Splitting the index by 250 keeps each part of the address below 256 and the addresses
  // distinct: 249 ends in "0.249" and 250 in "1.0".
  for (int i = 0; i < kTerminali; ++i) registro.Registra("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), i);
  // Asking is itself a use. Without this line terminal 0 would be the oldest and fall outside the
  // list.
  ASSERT_TRUE(registro.Contiene("10.1.0.0", 0));  // the first login is the most recently used now
  Observer o(routes, registro, Observer::Settings{true, false});
  const auto stato = o.Status();
  ASSERT_EQ(stato["terminali"].size(), Observer::kTerminalsShown);
  EXPECT_EQ(stato["terminaliInTutto"], kTerminali);
  EXPECT_EQ(stato["terminali"][0]["utente"], 0);
  EXPECT_EQ(stato["terminali"][1]["utente"], kTerminali - 1);
  // After user 0 the list runs down from the last login, so position k holds kTerminali - k. With
  // 200 shown of 250, position 1 is user 249 and position 199 is user 51; the literal has to
  // change with kTerminalsShown.
  EXPECT_EQ(stato["terminali"].back()["utente"], kTerminali - 199);
}

// Two observers with different tables see the same request in turn on one thread. A route
// remembered from one call and reused without regard to the table or the Accept header would put a
// count under the wrong label.
TEST(ObserverTest, RepeatedRequestsOnOneThreadCountTheRouteOfEachObserversOwnTable) {
  RouteTable soloLogin;
  soloLogin.Add(Controller{"Utente", "/user", {Action{"Login", "POST", "/login", "application/json", "", LoginCheck::None,
                                                     [](ActionContext&) {}}}});
  RegistroLogin registro;
  Engine tutte(DueRotte(), registro);
  Engine login(std::move(soloLogin), registro);
  Observer a(tutte.Routes(), registro, Observer::Settings{true, false});
  Observer b(login.Routes(), registro, Observer::Settings{true, false});
  WebRequest testo = Richiesta("GET", "/prova/due");
  WebRequest json = testo;
  json.accept = "application/json";  // the route produces text only
  struct Passo {
    Observer* osservatorio;
    const Engine* motore;
    const WebRequest* richiesta;
  };
  const Passo passi[] = {{&a, &tutte, &testo}, {&b, &login, &testo}, {&a, &tutte, &json},
                         {&a, &tutte, &testo}, {&b, &login, &testo}, {&a, &tutte, &testo}};
  for (const Passo& p : passi) {
    const WebReply risposta = Risposta(200, "x");
    p.osservatorio->End(p.osservatorio->Begin(), *p.richiesta, risposta, Racconto(*p.motore, *p.richiesta, risposta));
  }

  Esposizione ea = Esposizione::Leggi(a.MetricsText());
  EXPECT_EQ(ea.Valore("corvan_http_requests_total", {{"route", "/prova/due"}, {"code", "200"}}), 3);
  // The JSON request finds no route, yet its reply has code 200: the route label follows from the
  // request and the code label from the reply.
  EXPECT_EQ(ea.Valore("corvan_http_requests_total", {{"route", "none"}, {"code", "200"}}), 1);
  Esposizione eb = Esposizione::Leggi(b.MetricsText());
  EXPECT_EQ(eb.Valore("corvan_http_requests_total", {{"route", "none"}, {"code", "200"}}), 2);
}

TEST(ObserverTest, OnlyShortNumericStatusValuesBecomeLabels) {
  struct Caso {
    const char* corpo;
    const char* atteso;
  };
  // A sign is accepted in front of digits, but not alone or after them, and five digits are too
  // long. A body without Status, or one that is not JSON, gives "none" rather than "other".
  const Caso casi[] = {
      {R"({"Status":"1"})", "1"},       {R"({"Status":"-1"})", "-1"},
      {R"({"Status":"12345"})", "other"}, {R"({"Status":"abc"})", "other"},
      {R"({"Status":"-"})", "other"},   {R"({"Status":"1-"})", "other"},
      {R"({"Messaggio":"x"})", "none"}, {"CorvanLinkRestDemo01", "none"},
  };
  for (const Caso& c : casi) EXPECT_EQ(StatusValue(Risposta(200, c.corpo)), c.atteso) << c.corpo;
}

TEST(PasswordStatoTest, HashVerifiesOnlyItsPasswordAndMalformedHashesNever) {
  // A low count keeps the derivations quick. It is written into the hash, which is how the check
  // below knows to repeat it.
  const std::string hash = HashStatusPassword("Stato-2025", 1000);
  EXPECT_EQ(hash.rfind("pbkdf2-sha256$1000$", 0), 0u) << hash;
  EXPECT_TRUE(VerifyStatusPassword("Stato-2025", hash));
  EXPECT_NE(HashStatusPassword("Stato-2025", 1000), hash);  // a new salt each time
  const char* sbagliate[] = {"", "stato-2025", "Stato-2025 ", "Stato-202"};
  for (const char* p : sbagliate) EXPECT_FALSE(VerifyStatusPassword(p, hash)) << p;
  // After the empty text and a bare password, each entry breaks one part: a zero count, another
  // digest's name, a salt that is not hexadecimal, a key of 62 digits instead of 64, an empty
  // salt.
  const std::string malformati[] = {"", "Stato-2025", "pbkdf2-sha256$0$00$" + std::string(64, '0'),
                                    "pbkdf2-sha1$1000$00$" + std::string(64, '0'),
                                    "pbkdf2-sha256$1000$zz$" + std::string(64, '0'),
                                    "pbkdf2-sha256$1000$00$" + std::string(62, '0'),
                                    "pbkdf2-sha256$1000$$" + std::string(64, '0')};
  for (const auto& m : malformati) {
    EXPECT_FALSE(StatusPasswordHashValid(m)) << m;
    EXPECT_FALSE(VerifyStatusPassword("Stato-2025", m)) << m;
  }
}

// Hashes of "Stato-2025" made by another PBKDF2-HMAC-SHA256 (Python's
// hashlib): one with the count of the hashes already in settings files, one
// with today's.
const std::string kHash100000 =
    "pbkdf2-sha256$100000$5a3c9e0f12b47d68a1e2c3b4d5f60718$"
    "31bb321de845c5b351b4635d57314a68005b7ccae3027145590d5fc5ba4a9ce5";
const std::string kHash600000 =
    "pbkdf2-sha256$600000$c0ffee00112233445566778899aabbcc$"
    "cb4243735ec0366f5ca8eaf899ae633d8a6aee368994c61ac431f25512a06198";

TEST(PasswordStatoTest, NewHashesTakeTheCurrentCountAndHashesOfEitherCountVerify) {
  // No count is given, so the default applies. Hashes with another count verify as well because
  // the check takes the count from the hash, so raising the default leaves stored hashes usable.
  const std::string nuovo = HashStatusPassword("Stato-2025");
  EXPECT_EQ(nuovo.rfind("pbkdf2-sha256$600000$", 0), 0u) << nuovo;
  EXPECT_TRUE(VerifyStatusPassword("Stato-2025", nuovo)) << nuovo;
  EXPECT_TRUE(VerifyStatusPassword("Stato-2025", kHash100000));
  EXPECT_TRUE(VerifyStatusPassword("Stato-2025", kHash600000));
  EXPECT_FALSE(VerifyStatusPassword("Stato-2026", kHash100000));
}

// A hash changed in one place: still of the right form, matching no password.
TEST(PasswordStatoTest, TamperedHashesVerifyNothing) {
  struct Caso {
    const char* name;
    std::string hash;
  };
  // Works on a copy and keeps its length. The new character has to be a hexadecimal digit other
  // than the one it replaces.
  auto cambia = [](std::size_t dove, char con) {
    std::string h = kHash100000;
    h[dove] = con;
    return h;
  };
  // The first "$" is at 13, so a search from 15 finds the one after the count, at 20, and the salt
  // starts at 21. The last "$" stands just before the key.
  const std::size_t sale = kHash100000.find('$', 15) + 1, chiave = kHash100000.rfind('$') + 1;
  const Caso casi[] = {
      {"CountLowered", "pbkdf2-sha256$99999" + kHash100000.substr(20)},
      {"CountRaised", "pbkdf2-sha256$100001" + kHash100000.substr(20)},
      {"SaltDigit", cambia(sale, '6')},
      {"SaltShortened", kHash100000.substr(0, sale) + kHash100000.substr(sale + 2)},
      {"KeyFirstDigit", cambia(chiave, '2')},
      {"KeyLastDigit", cambia(kHash100000.size() - 1, '4')},
      {"KeyOfTheOtherHash", kHash100000.substr(0, chiave) + kHash600000.substr(kHash600000.rfind('$') + 1)},
  };
  for (const Caso& c : casi) {
    // The form has to be accepted, so that the refusal below comes from the derived key and not
    // from the form.
    EXPECT_TRUE(StatusPasswordHashValid(c.hash)) << c.name << ": " << c.hash;
    EXPECT_FALSE(VerifyStatusPassword("Stato-2025", c.hash)) << c.name << ": " << c.hash;
  }
}

// A count beyond the limit is refused as it is read, before any derivation,
// and told apart from a setting that is no hash at all.
TEST(PasswordStatoTest, CountsBeyondTheLimitAreRefusedUnverified) {
  const std::string resto = kHash100000.substr(20);  // "$<salt>$<key>"
  struct Caso {
    const char* name;
    std::string conteggio;
    StatusPasswordHashForm forma;
  };
  // Forty nines fit no built-in integer, yet must be reported as too many, not as malformed or
  // wrapped round to a small count. Zero, and a count with a sign or a blank, are malformed
  // instead.
  const Caso casi[] = {
      {"TheLimit", std::to_string(kMaxStatusPasswordIterations), StatusPasswordHashForm::Valid},
      {"OneMore", std::to_string(kMaxStatusPasswordIterations + 1), StatusPasswordHashForm::TooManyIterations},
      {"TenMillion", "10000000", StatusPasswordHashForm::TooManyIterations},
      {"BeyondAnyInteger", std::string(40, '9'), StatusPasswordHashForm::TooManyIterations},
      {"LeadingZeros", "000000100000", StatusPasswordHashForm::Valid},
      {"Zero", "0", StatusPasswordHashForm::Malformed},
      {"Negative", "-100000", StatusPasswordHashForm::Malformed},
      {"Blank", " 100000", StatusPasswordHashForm::Malformed},
  };
  for (const Caso& c : casi) {
    const std::string hash = "pbkdf2-sha256$" + c.conteggio + resto;
    EXPECT_EQ(ExamineStatusPasswordHash(hash), c.forma) << c.name;
    EXPECT_EQ(StatusPasswordHashValid(hash), c.forma == StatusPasswordHashForm::Valid) << c.name;
    // The valid cases are left out: the key was derived with 100000, so it does not belong to the
    // limit's count, while the one with leading zeros does verify, below.
    if (c.forma != StatusPasswordHashForm::Valid) {
      EXPECT_FALSE(VerifyStatusPassword("Stato-2025", hash)) << c.name;
    }
  }
  // Leading zeros change the text, not the count the key was derived with.
  EXPECT_TRUE(VerifyStatusPassword("Stato-2025", "pbkdf2-sha256$000000100000" + resto));
}

TEST(RallentatoreTest, FiveFailuresInARowMakeTheAddressWaitAndOthersAreNotTouched) {
  AddressThrottle r;
  for (int i = 0; i < AddressThrottle::kFreeTries; ++i) {
    EXPECT_TRUE(r.Allowed("10.0.0.1")) << i;
    r.Outcome("10.0.0.1", false);
  }
  EXPECT_FALSE(r.Allowed("10.0.0.1"));
  EXPECT_TRUE(r.Allowed("10.0.0.2"));
  r.Outcome("10.0.0.2", false);
  r.Outcome("10.0.0.2", true);  // a success clears the count
  // If the success had not cleared the earlier failure, these would bring the count to kFreeTries
  // and the address would have to wait.
  for (int i = 0; i < AddressThrottle::kFreeTries - 1; ++i) r.Outcome("10.0.0.2", false);
  EXPECT_TRUE(r.Allowed("10.0.0.2"));
}

}  // namespace
}  // namespace corvan
