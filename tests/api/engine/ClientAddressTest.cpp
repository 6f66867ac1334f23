/*
 * Checks how a client's address is derived from the socket peer and a forwarding header, and how
 * the list of trusted proxies is read from a setting. Both parameterised suites feed rows of Caso
 * to ResolveClientAddress with the same kFidati. One holds headers that decide the answer, the
 * other holds headers that must leave the peer's own address standing. A row names its expected
 * address in client, and nome is printed when it fails.
 */
#include "api/engine/ClientAddress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvan {
namespace {

TEST(ClientAddressTest, TrustedProxiesAreReadFromTheSetting) {
  std::vector<std::string> scartati;
  const auto fidati = ProxyFidati(" 10.0.0.1, 10.0.0.2;::1  proxy.example ::ffff:10.0.0.3,10.0.0.1", &scartati);
  EXPECT_EQ(fidati, (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "::1", "10.0.0.3"}));
  EXPECT_EQ(scartati, std::vector<std::string>{"proxy.example"});
  EXPECT_TRUE(ProxyFidati("").empty());
}

struct Caso {
  const char* nome;
  const char* peer;
  const char* xff;
  const char* client;
};

class ClientAddressCases : public ::testing::TestWithParam<Caso> {};

const std::vector<std::string> kFidati = {"10.0.0.1", "10.0.0.2", "::1"};

TEST_P(ClientAddressCases, ClientAddress) {
  const Caso& c = GetParam();
  EXPECT_EQ(ResolveClientAddress(kFidati, c.peer, c.xff), c.client) << c.nome;
}

const Caso kAccettati[] = {
    {"from a trusted proxy", "10.0.0.1", "192.168.1.20", "192.168.1.20"},
    {"through two trusted proxies", "10.0.0.1", "192.168.1.20, 10.0.0.2", "192.168.1.20"},
    {"the right-most untrusted wins", "10.0.0.1", "1.1.1.1, 192.168.1.20", "192.168.1.20"},
    {"a claim left of an untrusted hop is ignored", "10.0.0.1", "192.168.1.99,192.168.1.20, 10.0.0.2",
     "192.168.1.20"},
    {"IPv4-mapped peer", "::ffff:10.0.0.1", "192.168.1.20", "192.168.1.20"},
    {"IPv6 loopback proxy", "::1", "fe80::1", "fe80::1"},
    {"port on an IPv4 entry", "10.0.0.1", "192.168.1.20:5123", "192.168.1.20"},
    {"bracketed IPv6 with port", "10.0.0.1", "[2001:db8::5]:443", "2001:db8::5"},
    {"mapped entry in the header", "10.0.0.1", "::ffff:192.168.1.20", "192.168.1.20"},
    {"all hops trusted: the first", "10.0.0.1", "10.0.0.2, 10.0.0.1", "10.0.0.2"},
};
INSTANTIATE_TEST_SUITE_P(Accettati, ClientAddressCases, ::testing::ValuesIn(kAccettati),
                         [](const auto& info) { return "caso" + std::to_string(info.index); });

const Caso kIgnorati[] = {
    {"untrusted peer", "192.168.1.20", "192.168.1.30", "192.168.1.20"},
    {"untrusted peer, mapped", "::ffff:192.168.1.20", "10.0.0.9", "192.168.1.20"},
    {"no header", "10.0.0.1", "", "10.0.0.1"},
    {"blank header", "10.0.0.1", "  ", "10.0.0.1"},
    {"a name, not an address", "10.0.0.1", "terminal-7", "10.0.0.1"},
    {"one bad entry spoils the list", "10.0.0.1", "192.168.1.20, unknown", "10.0.0.1"},
    {"empty entry", "10.0.0.1", "192.168.1.20,,10.0.0.2", "10.0.0.1"},
    {"zone id", "10.0.0.1", "fe80::1%eth0", "10.0.0.1"},
    {"bad port", "10.0.0.1", "192.168.1.20:http", "10.0.0.1"},
    {"unclosed bracket", "10.0.0.1", "[2001:db8::5", "10.0.0.1"},
    {"too long", "10.0.0.1", nullptr, "10.0.0.1"},
};

class IndirizzoClientIgnorati : public ::testing::TestWithParam<Caso> {};

TEST_P(IndirizzoClientIgnorati, HeaderNotBelieved) {
  const Caso& c = GetParam();
  std::string xff = c.xff ? c.xff : "";
  if (!c.xff) {
    for (int i = 0; i < 40; ++i) xff += (i ? "," : "") + std::string("192.168.1.") + std::to_string(i);
  }
  EXPECT_EQ(ResolveClientAddress(kFidati, c.peer, xff), c.client) << c.nome;
}
INSTANTIATE_TEST_SUITE_P(Ignorati, IndirizzoClientIgnorati, ::testing::ValuesIn(kIgnorati),
                         [](const auto& info) { return "caso" + std::to_string(info.index); });

}  // namespace
}  // namespace corvan
