// Request framing at the terminals' port, against the real executable with raw
// sockets: each framing a client may send is served, or refused with its
// status and the connection closed, as HTTP/1.1 frames messages; a body sent
// in chunks reaches the action whole.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/RawClient.h"
#include "support/ServizioSuDemo.h"

namespace corvan {
namespace {

using test::ServizioSuDemo;

using test::RawClient;
using Reply = test::RawReply;

// Declared ahead of the case table because kFraming is built from these strings at start-up, and
// objects of one source file are initialised in the order they are defined.
const std::string kLogin = R"({"Utente":"mario","Password":"mario"})";
const std::string kGet = "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n";
constexpr const char* kServed = "CorvanLinkRestDemo01";

// `body` in `n` chunks (the last ones may be empty when the body is short).
std::string Chunked(const std::string& body, int n, const std::string& extension = "",
                    const std::string& trailer = "") {
  // The piece size is rounded up, so `n` is a ceiling on the chunks written: 37 bytes with n = 3
  // give pieces of 13, 13 and 11, while 437 bytes with n = 200 give 3-byte pieces and 146 chunks.
  // `n` must be positive. An empty body skips the loop, leaving just the terminating chunk.
  std::ostringstream out;
  const std::size_t each = (body.size() + n - 1) / n;
  for (std::size_t at = 0; at < body.size(); at += each) {
    const std::string piece = body.substr(at, each);
    // The size line is in hexadecimal and counts the data alone, without the extension or the line
    // ends: a 13-byte piece is announced as "d".
    out << std::hex << piece.size() << extension << "\r\n" << piece << "\r\n";
  }
  // The zero-size chunk ends the data, then come the trailer fields and an empty line. Each
  // trailer field must bring its own CR LF, or it would run into that empty line.
  out << "0\r\n" << trailer << "\r\n";
  return out.str();
}

// `fields` holds complete header lines, each with its CR LF, because the blank line ending the
// head is added right after them. `rest` goes out untouched, so a case can pass a body that
// contradicts its own headers.
std::string LoginRequest(const std::string& fields, const std::string& rest) {
  return "POST /user/login HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\nContent-Type: application/json\r\n" +
         fields + "\r\n" + rest;
}

// One request as raw bytes, and what the client must see after it.
struct FramingCase {
  const char* name;
  std::string request;
  int status;
  const char* body;  // a part of the reply's body
  // Selects the second half of the test: true sends another request on the same socket, false
  // expects the service to have closed it.
  bool staysOpen;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// otherwise a failing case is shown as a dump of the object's bytes.
void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

// Blanks between JSON members mean nothing, so this is the same login stretched to 437 bytes, long
// enough to be cut into well over a hundred chunks.
const std::string kPadded = R"({"Utente":"mario",)" + std::string(400, ' ') + R"("Password":"mario"})";

// Refusals with 400 are messages whose end is malformed or ambiguous, such as a length beside a
// coding in either order, or a chunk of size 3 followed by "abcdef", where a line end is due after
// "abc". A coding other than chunked gets 501, unless chunked is present and not last, which is
// 400. An error status alone does not close the connection: the 500 and 404 cases are well framed
// and keep it. HTTP/1.0 needs no Host and closes unless keep-alive is asked for.
const FramingCase kFraming[] = {
    {"chunked_one_chunk", LoginRequest("Transfer-Encoding: chunked\r\n", Chunked(kLogin, 1)), 200, "\"Status\":\"1\"", true},
    {"chunked_three_chunks", LoginRequest("Transfer-Encoding: chunked\r\n", Chunked(kLogin, 3)), 200, "\"Status\":\"1\"", true},
    {"chunked_200_chunks", LoginRequest("Transfer-Encoding: chunked\r\n", Chunked(kPadded, 200)), 200, "\"Status\":\"1\"", true},
    {"chunked_coding_any_case", LoginRequest("Transfer-Encoding: Chunked\r\n", Chunked(kLogin, 2)), 200, "\"Status\":\"1\"", true},
    {"chunk_extensions", LoginRequest("Transfer-Encoding: chunked\r\n", Chunked(kLogin, 3, ";nome=valore;altro")), 200,
     "\"Status\":\"1\"", true},
    {"trailer_fields", LoginRequest("Transfer-Encoding: chunked\r\n", Chunked(kLogin, 2, "", "X-Coda: 1\r\nX-Altra: 2\r\n")),
     200, "\"Status\":\"1\"", true},
    {"chunk_size_not_hex", LoginRequest("Transfer-Encoding: chunked\r\n", "zz\r\n" + kLogin + "\r\n0\r\n\r\n"), 400, "", false},
    {"chunk_size_overflowing", LoginRequest("Transfer-Encoding: chunked\r\n", "fffffffffffffffffffff\r\nab\r\n0\r\n\r\n"), 400,
     "", false},
    {"chunk_without_its_line_end", LoginRequest("Transfer-Encoding: chunked\r\n", "3\r\nabcdef\r\n0\r\n\r\n"), 400, "", false},
    {"length_then_coding", LoginRequest("Content-Length: 38\r\nTransfer-Encoding: chunked\r\n", Chunked(kLogin, 1)), 400, "",
     false},
    {"coding_then_length", LoginRequest("Transfer-Encoding: chunked\r\nContent-Length: 1\r\n", Chunked(kLogin, 1)), 400, "",
     false},
    {"two_different_lengths", LoginRequest("Content-Length: 38\r\nContent-Length: 3\r\n", kLogin), 400, "", false},
    {"length_list_3_7", LoginRequest("Content-Length: 3,7\r\n", kLogin), 400, "", false},
    {"length_with_a_plus_sign", LoginRequest("Content-Length: +38\r\n", kLogin), 400, "", false},
    {"length_negative", LoginRequest("Content-Length: -1\r\n", kLogin), 400, "", false},
    {"blank_before_colon", LoginRequest("Content-Length : 38\r\n", kLogin), 400, "", false},
    {"unknown_coding", LoginRequest("Transfer-Encoding: xchunked\r\n", Chunked(kLogin, 1)), 501, "", false},
    {"stacked_codings", LoginRequest("Transfer-Encoding: gzip, chunked\r\n", Chunked(kLogin, 1)), 501, "", false},
    {"stacked_in_two_fields", LoginRequest("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", Chunked(kLogin, 1)),
     501, "", false},
    {"chunked_not_last", LoginRequest("Transfer-Encoding: chunked, gzip\r\n", Chunked(kLogin, 1)), 400, "", false},
    {"chunked_twice", LoginRequest("Transfer-Encoding: chunked, chunked\r\n", Chunked(kLogin, 1)), 400, "", false},
    {"folded_field", "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nX-Piegato: a\r\n b\r\n\r\n",
     400, "", false},
    {"no_host", "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nAccept: */*\r\n\r\n", 400, "", false},
    {"two_hosts", "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400, "", false},
    {"version_2", "GET /connessione/TestConnessioneCorvanLink HTTP/2.0\r\nHost: x\r\n\r\n", 400, "", false},
    {"post_without_length", LoginRequest("", ""), 500, "", true},
    {"options_without_length", "OPTIONS /user/login HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n\r\n", 404, "",
     true},
    {"http_1_0_closes", "GET /connessione/TestConnessioneCorvanLink HTTP/1.0\r\nAccept: */*\r\n\r\n", 200, kServed,
     false},
    {"http_1_0_keep_alive",
     "GET /connessione/TestConnessioneCorvanLink HTTP/1.0\r\nConnection: keep-alive\r\nAccept: */*\r\n\r\n", 200,
     kServed, true},
    {"connection_close", "GET /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\nConnection: close\r\n\r\n",
     200, kServed, false},
};

class FramingTest : public ServizioSuDemo, public ::testing::WithParamInterface<FramingCase> {};

// Every case runs on its own connection, so bytes left over from one cannot disturb another.
TEST_P(FramingTest, AnsweredWithItsStatusAndTheConnectionKeptOrClosed) {
  const FramingCase& c = GetParam();
  RawClient client(port_);
  client.Send(c.request);
  const Reply reply = client.Read();
  EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.head;
  EXPECT_NE(reply.body.find(c.body), std::string::npos) << c.name << ": " << reply.body;
  // The surrounding line ends make this match a whole header line; it is required of refusals as
  // well as of served requests.
  EXPECT_NE(reply.head.find("\r\nServer: CorvanTermSrv\r\n"), std::string::npos) << c.name << "\n" << reply.head;
  if (c.staysOpen) {
    EXPECT_EQ(reply.head.find("Connection: Close"), std::string::npos) << c.name << "\n" << reply.head;
    // A second request shows that the first was consumed to its exact end: any byte left unread
    // would be taken as the start of this one and spoil its reply.
    client.Send(kGet);
    const Reply next = client.Read();
    EXPECT_EQ(next.status, 200) << c.name << ": the next request on the connection";
    EXPECT_EQ(next.body, kServed) << c.name;
  } else {
    EXPECT_TRUE(client.Closed()) << c.name << ": the connection is closed after the reply";
  }
}

// The case names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FramingTest, ::testing::ValuesIn(kFraming),
                         [](const auto& info) { return std::string(info.param.name); });

class FramingSequenceTest : public ServizioSuDemo {};

TEST_F(FramingSequenceTest, PipelinedRequestsAreAnsweredInOrder) {
  RawClient client(port_);
  const std::string other = "GET /nessuna/rotta HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n\r\n";
  // All three requests leave in one Send, before any reply is read. The unknown route sits in the
  // middle to show that its 404 neither ends the connection nor shifts the replies after it.
  client.Send(kGet + other + LoginRequest("Content-Length: " + std::to_string(kLogin.size()) + "\r\n", kLogin));
  // Each initialiser finishes before the next begins, so the reads follow the order of the
  // replies; as arguments of one call they would have no fixed order.
  const Reply first = client.Read(), second = client.Read(), third = client.Read();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, kServed);
  EXPECT_EQ(second.status, 404) << second.head;
  EXPECT_EQ(third.status, 200) << third.head;
  EXPECT_NE(third.body.find("\"Status\":\"1\""), std::string::npos) << third.body;
}

TEST_F(FramingSequenceTest, ExpectContinueIsAnsweredBeforeTheBodyIsSent) {
  RawClient client(port_);
  // The head announces the body's length but the body is held back. A service that waited for it
  // before answering would leave the following Read without its interim reply.
  client.Send(LoginRequest("Expect: 100-continue\r\nContent-Length: " + std::to_string(kLogin.size()) + "\r\n", ""));
  const Reply interim = client.Read();
  EXPECT_EQ(interim.head, "HTTP/1.1 100 Continue\r\n");
  client.Send(kLogin);
  const Reply reply = client.Read();
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_NE(reply.body.find("\"Status\":\"1\""), std::string::npos) << reply.body;
}

TEST_F(FramingSequenceTest, HeadIsAnsweredAsGetWithoutTheBody) {
  RawClient client(port_);
  // Must precede the Read: the reply to HEAD carries a Content-Length with no body behind it, and
  // a reader not told so would wait for those bytes.
  client.ExpectHead();
  client.Send("HEAD /connessione/TestConnessioneCorvanLink HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n");
  const Reply head = client.Read();
  EXPECT_EQ(head.status, 200) << head.head;
  // 20 is the length of kServed, the body a GET of the same path returns.
  EXPECT_NE(head.head.find("\r\nContent-Length: 20\r\n"), std::string::npos) << head.head;
  // Nothing of a body came: the next bytes are the next reply's.
  client.Send(kGet);
  const Reply next = client.Read();
  EXPECT_EQ(next.status, 200) << next.head;
  EXPECT_EQ(next.body, kServed);
}

struct ChunkedAssignCase {
  const char* name;
  // Passed to Chunked as its upper limit, not as an exact count.
  int chunks;
  const char* location;
};
void PrintTo(const ChunkedAssignCase& c, std::ostream* os) { *os << c.name; }

class ChunkedAssignTest : public ServizioSuDemo, public ::testing::WithParamInterface<ChunkedAssignCase> {};

// Follows a chunked body past the reply and into the database, since a success status alone would
// not show that the value arrived whole.
TEST_P(ChunkedAssignTest, ALocationSentInChunksIsStored) {
  const ChunkedAssignCase& c = GetParam();
  Login();
  // The 300 blanks before the closing brace lengthen the JSON without changing it. With "C200" the
  // body is 388 bytes, which a limit of 200 cuts into 194 chunks of 2 bytes, so the location
  // itself is split between chunks.
  const std::string body = R"({"UtenteId":1,"Ditta":"DEMO","Articolo":"ART001","Ubicazione":")" +
                           std::string(c.location) + R"(","Sostituisci":true)" + std::string(300, ' ') + "}";
  RawClient client(port_);
  client.Send("POST /PosizArticoli/AssegnaUbicazione HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n"
              "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
              Chunked(body, c.chunks));
  const Reply reply = client.Read();
  ASSERT_EQ(reply.status, 200) << c.name << "\n" << reply.head;
  EXPECT_NE(reply.body.find("\"Status\":\"1\""), std::string::npos) << c.name << ": " << reply.body;
  // Each case assigns a different location, so a row left by another case could not pass for this
  // one's.
  EXPECT_EQ(Q("SELECT UBICAZIONE FROM PROGMAG WHERE MAGAZZINO = 1 AND IDAPERTURA = 2 AND CODICE = 'ART001'"),
            c.location)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkedAssignTest,
                         ::testing::Values(ChunkedAssignCase{"one_chunk", 1, "C1"},
                                           ChunkedAssignCase{"three_chunks", 3, "C3"},
                                           ChunkedAssignCase{"two_hundred_chunks", 200, "C200"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan
