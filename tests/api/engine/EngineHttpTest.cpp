// The web layer end to end in one process: the real listener and engine on a
// free port, with a controller that exists only here, driven by HTTP clients.

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <Poco/Net/NetException.h>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "api/engine/Engine.h"
#include "api/engine/HttpListener.h"
#include "api/engine/TAppWebModule.h"
#include "base/ExePath.h"
#include "base/ServiceSettings.h"
#include "base/ServiceLog.h"
#include "agents/bodies/TRequest.h"
#include "agents/bodies/TResponse.h"

namespace corvan {
namespace {

// The base Fields call binds the inherited members, such as the Ditta that Echo answers with;
// without it only Testo would be read from the body.
struct EchoRequest : TRequest {
  std::string Testo;
  template <class V>
  void Fields(V& v) {
    TRequest::Fields(v);
    v("Testo", Testo);
  }
};

// Atomic because actions run on the listener's threads while the test thread reads it. It counts
// over the whole process, so tests compare it with an earlier reading, not with zero.
std::atomic<int> gActionRuns{0};

// Holds the "/prova/attesa" action until released, so that tests can keep
// requests in flight.
struct Gate {
  // Guards both waiting and open; the one condition variable serves the actions waiting for the
  // gate and the tests waiting for a count, which is why notifications go to all.
  std::mutex lock;
  std::condition_variable changed;
  int waiting = 0;
  bool open = false;
} gGate;

// True once exactly n actions are held, false if that is not so when the time runs out. Waiting
// for a count, rather than sleeping, proves the requests have reached the action before a test
// goes on.
bool GateHolds(int n, std::chrono::seconds within = std::chrono::seconds(10)) {
  std::unique_lock lock(gGate.lock);
  return gGate.changed.wait_for(lock, within, [n] { return gGate.waiting == n; });
}
void OpenGate() {
  std::lock_guard lock(gGate.lock);
  gGate.open = true;
  gGate.changed.notify_all();
}
// The gate is global and stays open after a test has released it, so a test that wants to hold
// requests closes it first. Nobody needs waking: closing satisfies no waiter.
void CloseGate() {
  std::lock_guard lock(gGate.lock);
  gGate.open = false;
}

std::filesystem::path NewTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvan-api-XXXXXX").string();
  // mkdtemp replaces the six X in place and creates the folder, so the string must be writable and
  // afterwards holds the real path. The caller removes the folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Everything written under `folder`, all files together.
std::string AllText(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

class TProvaController {
 public:
  static Controller Routes() {
    // The LoginCheck value selects the body member that carries the user code. Echo is mounted
    // twice, under UtenteId and under UserId, to show that the route decides which one counts; the
    // None routes can be called without a login.
    return Controller{"TProvaController",
                      "/prova",
                      {Action{"Echo", "POST", "/echo", "application/json", "", LoginCheck::UtenteId,
                              RunOn<TProvaController, &TProvaController::Echo>()},
                       Action{"Guasto", "POST", "/guasto", "application/json", "", LoginCheck::None,
                              RunOn<TProvaController, &TProvaController::Guasto>()},
                       Action{"Ditte", "POST", "/ditte", "application/json", "", LoginCheck::UserId,
                              RunOn<TProvaController, &TProvaController::Echo>()},
                       Action{"Attesa", "POST", "/attesa", "application/json", "", LoginCheck::None,
                              RunOn<TProvaController, &TProvaController::Attesa>()},
                       Action{"Impostazioni", "POST", "/impostazioni", "application/json", "", LoginCheck::None,
                              RunOn<TProvaController, &TProvaController::Impostazioni>()}}};
  }
  // Reads "Prova" of the service's settings, writes the next number there,
  // reads it again: answers both readings.
  void Impostazioni(ActionContext& c) {
    const std::string prima = ServiceSettings::Read().Text("Prova");
    // The temporary stream is closed at the end of this statement, so the new number is on disk
    // before the second reading. An answer such as "1/1" therefore shows that the request kept its
    // first reading, not that the write was late.
    std::ofstream(ServiceFolder() / kServiceSettingsFile, std::ios::binary)
        << "[CONFIG]\r\nProva=" << std::stoi(prima) + 1 << "\r\n";
    TResponse r(1);
    r.Messaggio = prima + "/" + ServiceSettings::Read().Text("Prova");
    c.RenderJson(r);
  }
  void Echo(ActionContext& c) {
    // Counted before binding, so a body that fails to bind still counts as a run; only a refusal
    // ahead of the action leaves the number unchanged.
    ++gActionRuns;
    auto body = c.BindBody<EchoRequest>();
    TResponse r(1);
    r.Messaggio = body.Ditta + "/" + body.Testo;
    c.RenderJson(r);
  }
  void Attesa(ActionContext& c) {
    std::unique_lock lock(gGate.lock);
    // The count goes up under the lock and is announced before waiting, so a test woken by it
    // knows this request is held. The wait gives the lock up, letting further requests enter and
    // the test open the gate.
    ++gGate.waiting;
    gGate.changed.notify_all();
    gGate.changed.wait(lock, [] { return gGate.open; });
    // Lowered before the answer is rendered: a count of zero means the action has left the gate,
    // not that its reply has been sent.
    --gGate.waiting;
    c.RenderJson(TResponse(1));
  }
  // The line break in the message is deliberate: the reason phrase has to stay on one line, while
  // the JSON body can keep the break escaped.
  void Guasto(ActionContext&) { throw std::runtime_error("lock conflict on no wait transaction\nriga due"); }
};

class EngineHttpTest : public ::testing::Test {
 protected:
  void SetUp() override { Listen(HttpListener::kInitialAdmission, HttpListener::kServingAdmission); }

  void Listen(int initialAdmission, int servingAdmission) {
    // The old listener goes first because it was built on the engine that is replaced below. This
    // lets a test call Listen again, after SetUp, to get other admission bounds.
    listener_.reset();
    RouteTable routes = TAppWebModule::ServiceRoutes();
    routes.Add(TProvaController::Routes());
    engine_ = std::make_unique<Engine>(std::move(routes), registro_);
    // Port 0 lets the system choose a free port; clients must ask Port() for the real one.
    listener_ = std::make_unique<HttpListener>(*engine_, 0, initialAdmission, servingAdmission);
    listener_->Start();
  }

  struct Reply {
    int status;
    std::string reason, contentType, server, body;
  };

  // Opens a new connection for each call and reads the body to its end before the session is
  // destroyed. An empty accept or contentType leaves that header out, and only POST declares a
  // length.
  Reply Call(const std::string& method, const std::string& path, const std::string& body = "",
             const std::string& accept = "application/json", const std::string& contentType = "application/json") {
    Poco::Net::HTTPClientSession session("127.0.0.1", listener_->Port());
    Poco::Net::HTTPRequest req(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    if (!accept.empty()) req.set("Accept", accept);
    if (!contentType.empty()) req.setContentType(contentType);
    if (method == "POST") req.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(req) << body;
    Poco::Net::HTTPResponse resp;
    std::istream& in = session.receiveResponse(resp);
    Reply r{resp.getStatus(), resp.getReason(), resp.getContentType(), resp.get("Server", ""), ""};
    Poco::StreamCopier::copyToString(in, r.body);
    return r;
  }

  // Members are destroyed in reverse order, so the listener goes before the engine it serves and
  // the engine before the register it was given. Keep this order of declaration.
  RegistroLogin registro_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpListener> listener_;
};

TEST_F(EngineHttpTest, ConnectionTestAndServerHeader) {
  auto r = Call("GET", "/connessione/TestConnessioneCorvanLink", "", "*/*", "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/plain;charset=utf-8");
  EXPECT_EQ(r.body, "CorvanLinkRestDemo01");
  EXPECT_NE(r.server.find("CorvanTermSrv"), std::string::npos);
}

TEST_F(EngineHttpTest, RefusedUntilTheUserLoggedInFromThisAddress) {
  const std::string body = R"({"UtenteId":7,"Ditta":"DEMO","Testo":"ciao"})";
  int runs = gActionRuns;
  auto refused = Call("POST", "/prova/echo", body);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(gActionRuns, runs) << "the action must not run before the login check passes";

  registro_.Registra("10.9.9.9", 7);  // another terminal's login does not count
  EXPECT_EQ(Call("POST", "/prova/echo", body).status, 403);

  registro_.Registra("127.0.0.1", 7);
  auto served = Call("POST", "/prova/echo", body);
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.contentType, "application/json;charset=utf-8");
  EXPECT_EQ(served.body, R"({"Status":"1","Messaggio":"DEMO/ciao"})");
}

TEST_F(EngineHttpTest, LoginCheckReadsTheRouteMemberAndTreatsOddValuesAsZero) {
  registro_.Registra("127.0.0.1", 5);
  EXPECT_EQ(Call("POST", "/prova/ditte", R"({"UserId":5})").status, 200);
  EXPECT_EQ(Call("POST", "/prova/ditte", R"({"UtenteId":5})").status, 403);
  // The code is the string "5", not a number, so it is checked as user 0. User 0 is not registered
  // yet, hence 403 although user 5 is.
  EXPECT_EQ(Call("POST", "/prova/echo", R"({"UtenteId":"5"})").status, 403);

  // Missing or non-numeric codes count as user 0; past the check, binding decides.
  registro_.Registra("127.0.0.1", 0);
  // With user 0 registered, all four bodies pass the check and the status comes from binding: the
  // string, the broken JSON and the number too large for 32 bits fail with 500, while the empty
  // object simply lacks the members and is served.
  const std::pair<const char*, int> asUserZero[] = {
      {R"({"UtenteId":"5"})", 500}, {"not json", 500}, {R"({"UtenteId":99999999999})", 500}, {"{}", 200}};
  for (auto [body, status] : asUserZero) EXPECT_EQ(Call("POST", "/prova/echo", body).status, status) << body;
}

// An action sees one reading of the service's settings, however often its
// parts read them; the next request sees what changed.
TEST_F(EngineHttpTest, OneRequestSeesOneReadingOfTheServiceSettings) {
  const std::filesystem::path folder = NewTempFolder();
  SetServiceFolder(folder);
  std::ofstream(folder / kServiceSettingsFile, std::ios::binary) << "[CONFIG]\r\nProva=1\r\n";
  // The file starts at 1. The first request reads 1 and writes 2 but still answers "1/1"; the
  // second starts a new reading, finds 2 and answers "2/2".
  const Reply primo = Call("POST", "/prova/impostazioni", "{}");
  const Reply secondo = Call("POST", "/prova/impostazioni", "{}");
  SetServiceFolder({});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(primo.body, R"({"Status":"1","Messaggio":"1/1"})");
  EXPECT_EQ(secondo.body, R"({"Status":"1","Messaggio":"2/2"})");
}

TEST_F(EngineHttpTest, FailedActionIs500WithMessageAndTypeInTheReason) {
  auto r = Call("POST", "/prova/guasto", "{}");
  EXPECT_EQ(r.status, 500);
  // The reason joins message and exception type, with the line break turned into a space. The body
  // checks below find the same message with its break kept as \n.
  EXPECT_EQ(r.reason, "lock conflict on no wait transaction riga due [std::runtime_error]");
  EXPECT_EQ(r.contentType, "application/json;charset=utf-8");
  EXPECT_NE(r.body.find(R"("status":500)"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("message":"lock conflict on no wait transaction\nriga due")"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find(R"("errortype":"std::runtime_error")"), std::string::npos) << r.body;
}

TEST_F(EngineHttpTest, BodyBindingFailuresAre500WithTheReadersMessage) {
  registro_.Registra("127.0.0.1", 7);
  auto text = Call("POST", "/prova/echo", R"({"UtenteId":7})", "application/json", "text/plain");
  EXPECT_EQ(text.status, 500);
  EXPECT_EQ(text.reason, "Body ContentType \"text/plain\" not supported [corvan::BodyBindingError]");

  // The header comes back only as printable ASCII, and cut.
  auto strano = Call("POST", "/prova/echo", R"({"UtenteId":7})", "application/json",
                     "text/x-\xe8" + std::string(200, 'a'));
  // The byte 0xE8 comes back as a question mark, and the quoted type is cut at 80 characters: the
  // 8 of "text/x-?" plus 72 of the 200 letters sent.
  EXPECT_EQ(strano.reason,
            "Body ContentType \"text/x-?" + std::string(72, 'a') + "\" not supported [corvan::BodyBindingError]");

  auto html = Call("POST", "/prova/echo", R"({"UtenteId":7})", "application/json", "text/html; charset=utf-8");
  EXPECT_EQ(html.reason, "Not Implemented [corvan::BodyBindingError]");

  auto wrongKind = Call("POST", "/prova/echo", R"({"UtenteId":7,"Testo":3})");
  EXPECT_EQ(wrongKind.status, 500);
  EXPECT_NE(wrongKind.reason.find("\"Testo\": expected a string"), std::string::npos) << wrongKind.reason;

  // The earlier failures must leave nothing behind that spoils a later, valid request.
  EXPECT_EQ(Call("POST", "/prova/echo", R"({"UtenteId":7,"Testo":"ok"})").status, 200) << "next request served";
}

struct NotFoundCase {
  const char* name;
  const char* accept;
  const char* contentType;
  const char* bodyStart;
};

TEST_F(EngineHttpTest, NotFoundBodyFollowsTheAcceptPreference) {
  const NotFoundCase cases[] = {
      {"json", "application/json", "application/json;charset=utf-8", "{\"status\":404"},
      {"html", "text/html", "text/html;charset=utf-8", "<!DOCTYPE html>"},
      {"plain", "text/plain", "text/plain;charset=utf-8", "404 Not Found"},
  };
  for (const auto& c : cases) {
    auto r = Call("GET", "/nessuna/rotta", "", c.accept, "");
    EXPECT_EQ(r.status, 404) << c.name;
    EXPECT_EQ(r.contentType, c.contentType) << c.name;
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // body is free to change.
    EXPECT_EQ(r.body.rfind(c.bodyStart, 0), 0u) << c.name << ": " << r.body;
  }
}

TEST_F(EngineHttpTest, DeclaredLengthOverTheLimitIsRefusedUnread) {
  Poco::Net::HTTPClientSession session("127.0.0.1", listener_->Port());
  Poco::Net::HTTPRequest req("POST", "/prova/guasto", Poco::Net::HTTPMessage::HTTP_1_1);
  req.set("Accept", "application/json");
  req.setContentType("application/json");
  // One byte over the limit is enough. The final (1) in the expected reason marks a refusal based
  // on the declared length, as opposed to (2) for a body that outgrew the limit while being read.
  req.setContentLength64(kMaxRequestBodyBytes + 1);
  session.sendRequest(req);  // no body sent at all
  Poco::Net::HTTPResponse resp;
  std::string body;
  Poco::StreamCopier::copyToString(session.receiveResponse(resp), body);
  EXPECT_EQ(resp.getStatus(), 413);
  EXPECT_EQ(resp.getReason(), "Request size exceeded the max allowed size [5120 KiB] (1)");
  EXPECT_NE(body.find("(1)"), std::string::npos);
}

TEST_F(EngineHttpTest, ChunkedBodyIsRefusedAsSoonAsItGrowsPastTheLimit) {
  Poco::Net::HTTPClientSession session("127.0.0.1", listener_->Port());
  Poco::Net::HTTPRequest req("POST", "/prova/guasto", Poco::Net::HTTPMessage::HTTP_1_1);
  req.set("Accept", "text/plain");
  req.setContentType("application/json");
  req.setChunkedTransferEncoding(true);
  std::ostream& out = session.sendRequest(req);
  // With the limit at 5120 KiB, 80 chunks of 64 KiB reach it exactly and the loop sends an 81st,
  // because it goes on while sent equals the limit. The chunked request declares no length, so
  // only counting can detect the excess.
  const std::string chunk(64 * 1024, ' ');
  // Send just past the limit, then stop without ending the body: the reply must
  // come anyway.
  for (long long sent = 0; sent <= kMaxRequestBodyBytes; sent += chunk.size()) out << chunk;
  out.flush();
  Poco::Net::HTTPResponse resp;
  std::string body;
  Poco::StreamCopier::copyToString(session.receiveResponse(resp), body);
  EXPECT_EQ(resp.getStatus(), 413);
  EXPECT_EQ(resp.getReason(), "Request size exceeded the max allowed size [5120 KiB] (2)");
  EXPECT_EQ(body.rfind("413 ", 0), 0u) << body;
}

TEST_F(EngineHttpTest, BodyAtTheLimitIsAccepted) {
  // The text around the filler takes 12 bytes, 10 before it and 2 after, so the body is exactly as
  // long as the limit. A 500 then proves acceptance, since it is the action's own exception; a
  // refusal would be 413.
  std::string body = R"({"Testo":")" + std::string(kMaxRequestBodyBytes - 12, 'x') + R"("})";
  ASSERT_EQ(static_cast<long long>(body.size()), kMaxRequestBodyBytes);
  EXPECT_EQ(Call("POST", "/prova/guasto", body).status, 500);  // reached the action
}

TEST_F(EngineHttpTest, GarbageAndSlowClientsDoNotStopService) {
  {
    Poco::Net::StreamSocket raw(Poco::Net::SocketAddress("127.0.0.1", listener_->Port()));
    std::string absurd = "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nX-Huge: " +
                         std::string(200000, 'a') + "\r\n\r\n";
    raw.sendBytes(absurd.data(), static_cast<int>(absurd.size()));
    char buf[512];
    int n = raw.receiveBytes(buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, n).rfind("HTTP/1.1 431", 0), 0u) << std::string(buf, n);
  }
  // The sockets stay in the vector, and so stay open with their headers unfinished, until the test
  // ends. The ordinary request below must be answered while all 50 are still connected.
  std::vector<std::unique_ptr<Poco::Net::StreamSocket>> slow;
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress("127.0.0.1", listener_->Port())));
    slow.back()->sendBytes("POST /prova/guasto HTTP/1.1\r\nContent-Le", 40);
  }
  auto r = Call("GET", "/connessione/TestConnessioneCorvanLink", "", "*/*", "");
  EXPECT_EQ(r.status, 200);
}

TEST_F(EngineHttpTest, AdmissionBoundRisesOnceTheFirstRequestIsServed) {
  // Replaces the listener from SetUp with one that admits a single request at first and two once
  // it has served one.
  Listen(1, 2);
  auto inFlight = [](int n) { return GateHolds(n); };
  auto release = OpenGate;
  auto close = CloseGate;

  // Before the first request has been served, one at a time.
  close();
  std::thread first([&] { EXPECT_EQ(Call("POST", "/prova/attesa", "{}").status, 200); });
  ASSERT_TRUE(inFlight(1));
  EXPECT_EQ(Call("POST", "/prova/attesa", "{}").status, 503);
  release();
  // Wait for the reply before closing the gate again: an action not yet awake would find it shut
  // and stay held. The higher bound also depends on this request having been served.
  first.join();

  // Afterwards two; the third waits its turn with a 503.
  close();
  std::thread a([&] { EXPECT_EQ(Call("POST", "/prova/attesa", "{}").status, 200); });
  std::thread b([&] { EXPECT_EQ(Call("POST", "/prova/attesa", "{}").status, 200); });
  // Both requests must be inside the action before the next call, otherwise that call could take
  // one of the two places and hang at the gate instead of getting 503.
  ASSERT_TRUE(inFlight(2));
  EXPECT_EQ(Call("POST", "/prova/attesa", "{}").status, 503);
  release();
  a.join();
  b.join();
  EXPECT_EQ(Call("GET", "/connessione/TestConnessioneCorvanLink", "", "*/*", "").status, 200);
}

}  // namespace
}  // namespace corvan

namespace corvan {
namespace {

struct SecretCase {
  const char* name;
  std::string body;
};

TEST_F(EngineHttpTest, MalformedLoginBodiesShowThePasswordNowhere) {
  const auto folder = NewTempFolder();
  OpenServiceLog(folder / "logs");
  // The head stops inside the password string, so each case built on it breaks while the parser is
  // at the secret, where an error message quoting its input would reveal it.
  const std::string head = R"({"Utente":"mario","Password":"Segreto-4)";
  const SecretCase cases[] = {{"cut_inside_the_password", head},
                              {"raw_control_character", head + "\x01x\"}"},
                              {"latin1_byte", head + "\xe8\"}"},
                              {"number_overflow", R"({"Utente":"mario","Password":9e99999})"}};
  for (const auto& c : cases) {
    auto r = Call("POST", "/user/login", c.body);
    EXPECT_EQ(r.status, 500) << c.name;
    // One of the two messages must be present. When neither is found the sum is npos twice,
    // wrapped in unsigned arithmetic; a single hit at position p gives p - 1 instead, so the
    // values differ.
    EXPECT_NE(r.reason.find("parse error at byte") + r.reason.find("number out of range"), 2 * std::string::npos)
        << c.name << ": " << r.reason;
    // Fragments are searched instead of the whole password, so that an excerpt cut in the middle
    // is caught too; 99999 stands for the numeric password.
    for (const char* secret : {"Segr", "eto-4", "99999"}) {
      EXPECT_EQ(r.reason.find(secret), std::string::npos) << c.name << ": " << r.reason;
      EXPECT_EQ(r.body.find(secret), std::string::npos) << c.name << ": " << r.body;
    }
  }
  // The log is closed before it is read back, so that the search covers everything written to it.
  CloseServiceLog();
  const std::string logged = AllText(folder / "logs");
  // Without this check the search for secrets would also succeed on an empty log.
  EXPECT_NE(logged.find("/user/login: 500"), std::string::npos) << "the failures are logged";
  for (const char* secret : {"Segr", "eto-4", "99999"}) EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
  std::filesystem::remove_all(folder);
}

TEST_F(EngineHttpTest, DeepAndWideBodiesAreRefusedWithAClearError) {
  // About 5.2 million bytes, just below the 5120 KiB limit, so the size check does not answer 413
  // first and the nesting itself is put to the test.
  const std::string deep = R"({"UtenteId":0,"Testo":)" + std::string(2600000, '[') + std::string(2600000, ']') + "}";
  std::string wide = R"({"UtenteId":0)";
  // The members are small and come to under 1 MB in total; it is their number, 60000 against the
  // permitted 10000, that has to cause the refusal.
  for (int i = 0; i < 60000; ++i) wide += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
  wide += "}";

  // Not logged in: refused by the login check.
  EXPECT_EQ(Call("POST", "/prova/echo", deep).status, 403);
  EXPECT_EQ(Call("POST", "/prova/echo", wide).status, 403);

  // User 0 matches the code in both bodies, so they now pass the login check and reach the
  // binding, whose errors name the exceeded bound.
  registro_.Registra("127.0.0.1", 0);
  auto r = Call("POST", "/prova/echo", deep);
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.reason.find("nested deeper than 32 levels"), std::string::npos) << r.reason;
  r = Call("POST", "/prova/echo", wide);
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.reason.find("more than 10000 members and elements"), std::string::npos) << r.reason;
}

TEST_F(EngineHttpTest, RequestBeyondTheBoundIsRefusedBeforeItsBodyIsRead) {
  Listen(1, 1);
  CloseGate();
  std::thread held([&] { EXPECT_EQ(Call("POST", "/prova/attesa", "{}").status, 200); });
  ASSERT_TRUE(GateHolds(1));

  // Headers announce a body that never comes: the refusal must not wait for it.
  Poco::Net::HTTPClientSession session("127.0.0.1", listener_->Port());
  // If the server did wait for the body, the client would give up after 10 seconds and the test
  // would fail instead of hanging.
  session.setTimeout(Poco::Timespan(10, 0));
  Poco::Net::HTTPRequest req("POST", "/prova/attesa", Poco::Net::HTTPMessage::HTTP_1_1);
  req.set("Accept", "application/json");
  req.setContentType("application/json");
  // The length is exactly the permitted maximum, so it cannot cause a 413; only one byte of it is
  // sent.
  req.setContentLength64(kMaxRequestBodyBytes);
  session.sendRequest(req) << "{";
  Poco::Net::HTTPResponse resp;
  std::string body;
  Poco::StreamCopier::copyToString(session.receiveResponse(resp), body);
  EXPECT_EQ(resp.getStatus(), 503);

  OpenGate();
  held.join();
}

// A request kept in flight by the gate, answered (or not) on its own thread.
struct HeldRequest {
  std::future<int> status;
  // The port is copied into the task, which therefore does not touch the listener while a test
  // stops it. A future from std::async waits for its task when destroyed, so the request must be
  // able to end, by a reply or a closed connection, before this object goes.
  explicit HeldRequest(std::uint16_t port)
      : status(std::async(std::launch::async, [port] {
          try {
            Poco::Net::HTTPClientSession session("127.0.0.1", port);
            Poco::Net::HTTPRequest req("POST", "/prova/attesa", Poco::Net::HTTPMessage::HTTP_1_1);
            req.set("Accept", "application/json");
            req.setContentType("application/json");
            req.setContentLength(2);
            session.sendRequest(req) << "{}";
            Poco::Net::HTTPResponse resp;
            std::string body;
            Poco::StreamCopier::copyToString(session.receiveResponse(resp), body);
            return static_cast<int>(resp.getStatus());
          } catch (const Poco::Exception&) {
            return 0;  // the connection was closed without a reply
          }
        })) {}
};

bool PortRefusesConnections(std::uint16_t port) {
  // Tries for 5 seconds plus connection time, because Stop runs on another thread and may not have
  // closed the port yet. Only a refused connection counts as success; other network errors are
  // passed on to the test.
  for (int i = 0; i < 500; ++i) {
    try {
      Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", port));
    } catch (const Poco::Net::ConnectionRefusedException&) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(EngineHttpTest, StopFreesThePortAtOnceAndLetsRequestsInFlightFinish) {
  CloseGate();
  HeldRequest held(listener_->Port());
  ASSERT_TRUE(GateHolds(1));
  int calls = 0;
  listener_->onWaitExpired = [&calls] { ++calls; };
  // Stop blocks while a request is in flight, so it runs on its own thread and the test can open
  // the gate meanwhile.
  auto stopped = std::async(std::launch::async, [this] { listener_->Stop(std::chrono::seconds(30)); });

  EXPECT_TRUE(PortRefusesConnections(listener_->Port())) << "the port is freed while the request still runs";
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "Stop waits for the request in flight";
  OpenGate();
  EXPECT_EQ(held.status.get(), 200);
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(calls, 0) << "no request outlived the grace time";
}

TEST_F(EngineHttpTest, StopCallsTheHookWhenTheGraceTimeRunsOut) {
  CloseGate();
  HeldRequest held(listener_->Port());
  ASSERT_TRUE(GateHolds(1));
  int calls = 0;
  // The hook cancels the held work, as the service cancels database operations.
  listener_->onWaitExpired = [&calls] {
    ++calls;
    OpenGate();
  };
  // The first period is the grace time before the hook is called, the second the further wait for
  // requests to leave. Here the hook opens the gate after 200 ms, and the request has up to 20
  // seconds to finish.
  listener_->Stop(std::chrono::milliseconds(200), std::chrono::seconds(20));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(held.status.get(), 200) << "the cancelled request still answers";
  EXPECT_EQ(listener_->InFlight(), 0);
}

TEST_F(EngineHttpTest, StopReturnsWhileARequestIsStuck) {
  CloseGate();
  HeldRequest held(listener_->Port());
  ASSERT_TRUE(GateHolds(1));
  int calls = 0;
  // This hook only counts and frees nothing, so the request outlasts both waits of 200 ms and Stop
  // has to return without it.
  listener_->onWaitExpired = [&calls] { ++calls; };
  auto stopped = std::async(std::launch::async, [this] {
    listener_->Stop(std::chrono::milliseconds(200), std::chrono::milliseconds(200));
  });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Stop must not wait forever";
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(held.status.get(), 0) << "the stuck request's connection is closed";

  // The stopped listener still serves the stuck request to its end on what
  // the stop left it; the fixture's engine may go only once the request has
  // left it (the service keeps its engine to the end of the process instead).
  OpenGate();
  ASSERT_TRUE(GateHolds(0));
  // The gate count drops before the reply is rendered, so the request may still be inside the
  // engine at this point. InFlight is polled for up to about 10 seconds before the listener is
  // destroyed.
  for (int i = 0; i < 1000 && listener_->InFlight() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(listener_->InFlight(), 0);
  listener_.reset();
}

}  // namespace
}  // namespace corvan
