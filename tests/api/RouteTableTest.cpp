/*
 * Checks how a request finds its action in the route table. Each case builds a request from a
 * method, a path, an Accept and a Content-Type, passes it to Find on a small sample table and
 * compares the name of the action found, or expects none. The cases hold the matching to the whole
 * path without regard to case, to the method, and to the media types a route produces and
 * consumes. A last test asks the service's real table for its connection test.
 */
#include "api/RouteTable.h"

#include <gtest/gtest.h>

#include "api/TAppWebModule.h"

namespace corvan {
namespace {

// A table shaped like the service's: a GET text route, JSON routes, and an
// inventory-style route that also consumes JSON.
RouteTable SampleRoutes() {
  auto noop = [](ActionContext&) {};
  RouteTable t;
  t.Add(Controller{"Conn", "/connessione",
                   {Action{"Test", "GET", "/TestConnessioneCorvanLink", "text/plain", "", LoginCheck::None, noop}}});
  t.Add(Controller{"User", "/user",
                   {Action{"Login", "POST", "/login", "application/json", "", LoginCheck::None, noop},
                    Action{"Ditte", "POST", "/ditte", "application/json", "", LoginCheck::UserId, noop}}});
  // The second path starts with the whole of the first. A search that stopped at a matching
  // beginning would give InputDoc for a request to CreaDDT.
  t.Add(Controller{"Fast", "/FastDDT",
                   {Action{"InputDoc", "POST", "/InputDoc", "application/json", "", LoginCheck::UtenteId, noop},
                    Action{"CreaDDT", "POST", "/InputDoc/CreaDDT", "application/json", "", LoginCheck::UtenteId,
                           noop}}});
  // The second media type is what the route consumes. The routes above leave it empty and so take
  // any Content-Type, even none.
  t.Add(Controller{"Inv", "/Inventario",
                   {Action{"Scan", "POST", "/ScansioneBarcode", "application/json", "application/json",
                           LoginCheck::UtenteId, noop}}});
  return t;
}

// One request and the action it must find. The name also becomes part of the test's name, so it
// has to be unique and made of letters, digits and underscores.
struct MatchCase {
  const char* name;
  const char* method;
  const char* path;
  const char* accept;
  const char* contentType;
  const char* expected;  // action name, or nullptr for no match (404)
};

// GoogleTest finds this by the argument's type when it prints a parameter; without it a failing
// case would be shown as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

const MatchCase kCases[] = {
    {"conn_any_accept", "GET", "/connessione/TestConnessioneCorvanLink", "*/*", "", "Test"},
    {"conn_text_plain", "GET", "/connessione/TestConnessioneCorvanLink", "text/plain", "", "Test"},
    {"conn_json_accept", "GET", "/connessione/TestConnessioneCorvanLink", "application/json", "", nullptr},
    {"conn_star_later_in_list", "GET", "/connessione/TestConnessioneCorvanLink", "text/html, */*;q=0.8", "", "Test"},
    {"conn_wrong_method", "POST", "/connessione/TestConnessioneCorvanLink", "*/*", "", nullptr},
    {"login", "POST", "/user/login", "application/json", "application/json", "Login"},
    {"login_upper_case_path", "POST", "/USER/LOGIN", "application/json", "application/json", "Login"},
    {"login_accept_with_params", "POST", "/user/login", "Application/JSON; charset=utf-8", "", "Login"},
    {"login_no_accept", "POST", "/user/login", "", "application/json", nullptr},
    {"login_html_accept", "POST", "/user/login", "text/html", "application/json", nullptr},
    {"login_get", "GET", "/user/login", "*/*", "", nullptr},
    {"login_trailing_slash", "POST", "/user/login/", "*/*", "", nullptr},
    {"login_longer_path", "POST", "/user/loginx", "*/*", "", nullptr},
    {"unknown_controller", "POST", "/nessuno/login", "*/*", "", nullptr},
    {"nested_action_path", "POST", "/fastddt/inputdoc/creaddt", "*/*", "text/plain", "CreaDDT"},
    {"fastddt_any_content_type", "POST", "/FastDDT/InputDoc", "*/*", "text/plain", "InputDoc"},
    {"inventory_json", "POST", "/Inventario/ScansioneBarcode", "*/*", "application/json", "Scan"},
    {"inventory_json_charset", "POST", "/Inventario/ScansioneBarcode", "*/*", "APPLICATION/JSON;charset=UTF-8",
     "Scan"},
    {"inventory_text_plain", "POST", "/Inventario/ScansioneBarcode", "*/*", "text/plain", nullptr},
    {"inventory_no_content_type", "POST", "/Inventario/ScansioneBarcode", "*/*", "", nullptr},
    {"empty_path", "GET", "", "*/*", "", nullptr},
};

class RouteMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RouteMatchTest, Matches) {
  // Built once, at the first case, and shared by the others; it is const, so no case can change
  // what the next one finds.
  static const RouteTable routes = SampleRoutes();
  const MatchCase& c = GetParam();
  WebRequest request{.method = c.method, .path = c.path, .accept = c.accept, .contentType = c.contentType};
  auto match = routes.Find(request);
  if (c.expected == nullptr) {
    // The message is evaluated only when the expectation fails, that is when there is a match, so
    // the action is not touched when none was found.
    EXPECT_FALSE(match) << "matched " << match.action->name;
  } else {
    // ASSERT rather than EXPECT: it leaves the test here when nothing matched, before the next
    // line reads the action.
    ASSERT_TRUE(match);
    EXPECT_EQ(match.action->name, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteMatchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses the table the service really registers, not the sample, so a changed path, method or login
// check on this route shows up here. With LoginCheck::None a terminal can try the connection
// before anyone has logged in.
TEST(ServiceRoutesTest, ConnectionTestIsRegisteredWithoutLoginCheck) {
  RouteTable routes = TAppWebModule::ServiceRoutes();
  auto match = routes.Find(WebRequest{.method = "GET", .path = "/connessione/TestConnessioneCorvanLink", .accept = "*/*"});
  ASSERT_TRUE(match);
  EXPECT_EQ(match.action->login, LoginCheck::None);
}

}  // namespace
}  // namespace corvan
