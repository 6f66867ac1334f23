/*
 * Checks how a request is matched to an action by method, path, Accept and Content-Type, and that
 * the real service table contains the connection test. A controller contributes a path prefix and
 * its actions the rest; RouteTable::Find takes a WebRequest and returns a match that converts to
 * false when nothing fits. The cases run against a small table built here, so they do not depend
 * on the service's own routes. Only the last test asks TAppWebModule for the real ones.
 */
#include "api/engine/RouteTable.h"

#include <gtest/gtest.h>

#include "api/engine/TAppWebModule.h"

namespace corvan {
namespace {

// A table shaped like the service's: a GET text route, JSON routes, and an
// inventory-style route that also consumes JSON.
RouteTable SampleRoutes() {
  // The handlers do nothing because these tests stop at the match and never run an action.
  auto noop = [](ActionContext&) {};
  RouteTable t;
  // The full path is the controller's followed by the action's, here
  // /connessione/TestConnessioneCorvanLink. The two texts after the path are the type the action
  // produces, held against Accept, and the type it consumes, held against Content-Type; an empty
  // second one accepts any body type.
  t.Add(Controller{"Conn", "/connessione",
                   {Action{"Test", "GET", "/TestConnessioneCorvanLink", "text/plain", "", LoginCheck::None, noop}}});
  t.Add(Controller{"User", "/user",
                   {Action{"Login", "POST", "/login", "application/json", "", LoginCheck::None, noop},
                    Action{"Ditte", "POST", "/ditte", "application/json", "", LoginCheck::UserId, noop}}});
  // The path of InputDoc is the beginning of the path of CreaDDT and is added first. A match on
  // the beginning alone would send CreaDDT requests to the wrong action.
  t.Add(Controller{"Fast", "/FastDDT",
                   {Action{"InputDoc", "POST", "/InputDoc", "application/json", "", LoginCheck::UtenteId, noop},
                    Action{"CreaDDT", "POST", "/InputDoc/CreaDDT", "application/json", "", LoginCheck::UtenteId,
                           noop}}});
  // The only route here with a consumed type, so the only one that a Content-Type can rule out.
  t.Add(Controller{"Inv", "/Inventario",
                   {Action{"Scan", "POST", "/ScansioneBarcode", "application/json", "application/json",
                           LoginCheck::UtenteId, noop}}});
  return t;
}

// The initialisers below name their fields, and C++ requires them in the order declared here, so
// moving a field means reordering the rows.
struct MatchCase {
  const char* name;
  const char* method;
  const char* path;
  const char* accept;
  const char* contentType;
  const char* expected;  // action name, or nullptr for no match (404)
};

// Lets GoogleTest print the case name when a row fails, in place of the bytes of the struct.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

const MatchCase kCases[] = {
    {.name = "conn_any_accept",
     .method = "GET",
     .path = "/connessione/TestConnessioneCorvanLink",
     .accept = "*/*",
     .contentType = "",
     .expected = "Test"},
    {.name = "conn_text_plain",
     .method = "GET",
     .path = "/connessione/TestConnessioneCorvanLink",
     .accept = "text/plain",
     .contentType = "",
     .expected = "Test"},
    {.name = "conn_json_accept",
     .method = "GET",
     .path = "/connessione/TestConnessioneCorvanLink",
     .accept = "application/json",
     .contentType = "",
     .expected = nullptr},
    {.name = "conn_star_later_in_list",
     .method = "GET",
     .path = "/connessione/TestConnessioneCorvanLink",
     .accept = "text/html, */*;q=0.8",
     .contentType = "",
     .expected = "Test"},
    {.name = "conn_wrong_method",
     .method = "POST",
     .path = "/connessione/TestConnessioneCorvanLink",
     .accept = "*/*",
     .contentType = "",
     .expected = nullptr},
    {.name = "login",
     .method = "POST",
     .path = "/user/login",
     .accept = "application/json",
     .contentType = "application/json",
     .expected = "Login"},
    {.name = "login_upper_case_path",
     .method = "POST",
     .path = "/USER/LOGIN",
     .accept = "application/json",
     .contentType = "application/json",
     .expected = "Login"},
    {.name = "login_accept_with_params",
     .method = "POST",
     .path = "/user/login",
     .accept = "Application/JSON; charset=utf-8",
     .contentType = "",
     .expected = "Login"},
    {.name = "login_no_accept",
     .method = "POST",
     .path = "/user/login",
     .accept = "",
     .contentType = "application/json",
     .expected = nullptr},
    {.name = "login_html_accept",
     .method = "POST",
     .path = "/user/login",
     .accept = "text/html",
     .contentType = "application/json",
     .expected = nullptr},
    {.name = "login_get",
     .method = "GET",
     .path = "/user/login",
     .accept = "*/*",
     .contentType = "",
     .expected = nullptr},
    {.name = "login_trailing_slash",
     .method = "POST",
     .path = "/user/login/",
     .accept = "*/*",
     .contentType = "",
     .expected = nullptr},
    {.name = "login_longer_path",
     .method = "POST",
     .path = "/user/loginx",
     .accept = "*/*",
     .contentType = "",
     .expected = nullptr},
    {.name = "unknown_controller",
     .method = "POST",
     .path = "/nessuno/login",
     .accept = "*/*",
     .contentType = "",
     .expected = nullptr},
    {.name = "nested_action_path",
     .method = "POST",
     .path = "/fastddt/inputdoc/creaddt",
     .accept = "*/*",
     .contentType = "text/plain",
     .expected = "CreaDDT"},
    {.name = "fastddt_any_content_type",
     .method = "POST",
     .path = "/FastDDT/InputDoc",
     .accept = "*/*",
     .contentType = "text/plain",
     .expected = "InputDoc"},
    {.name = "inventory_json",
     .method = "POST",
     .path = "/Inventario/ScansioneBarcode",
     .accept = "*/*",
     .contentType = "application/json",
     .expected = "Scan"},
    {.name = "inventory_json_charset",
     .method = "POST",
     .path = "/Inventario/ScansioneBarcode",
     .accept = "*/*",
     .contentType = "APPLICATION/JSON;charset=UTF-8",
     .expected = "Scan"},
    {.name = "inventory_text_plain",
     .method = "POST",
     .path = "/Inventario/ScansioneBarcode",
     .accept = "*/*",
     .contentType = "text/plain",
     .expected = nullptr},
    {.name = "inventory_no_content_type",
     .method = "POST",
     .path = "/Inventario/ScansioneBarcode",
     .accept = "*/*",
     .contentType = "",
     .expected = nullptr},
    {.name = "empty_path", .method = "GET", .path = "", .accept = "*/*", .contentType = "", .expected = nullptr},
};

// Holds no state of its own; what the cases share is the table inside the test body.
class RouteMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RouteMatchTest, Matches) {
  // Built on the first case that runs and then reused by the others. It is const, so a case cannot
  // alter the table for those after it.
  static const RouteTable routes = SampleRoutes();
  const MatchCase& c = GetParam();
  WebRequest request{.method = c.method, .path = c.path, .accept = c.accept, .contentType = c.contentType};
  auto match = routes.Find(request);
  if (c.expected == nullptr) {
    // The action is read only if the expectation fails, which is exactly when there is one to
    // name.
    EXPECT_FALSE(match) << "matched " << match.action->name;
  } else {
    // Must be an ASSERT: on a miss there is no action for the next line to read.
    ASSERT_TRUE(match);
    EXPECT_EQ(match.action->name, c.expected);
  }
}

// Each row runs as a test of its own, so one that fails does not hide the results of the rest.
INSTANTIATE_TEST_SUITE_P(Cases, RouteMatchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the registration in the service's own table, which the sample table above cannot show.
// The wildcard Accept leaves the produced type open, and no Content-Type is given, so this fails
// if the route starts to demand one.
TEST(ServiceRoutesTest, ConnectionTestIsRegisteredWithoutLoginCheck) {
  RouteTable routes = TAppWebModule::ServiceRoutes();
  auto match = routes.Find(WebRequest{.method = "GET", .path = "/connessione/TestConnessioneCorvanLink", .accept = "*/*"});
  ASSERT_TRUE(match);
  // Finding the route is not enough: with another login check the same request would still match,
  // and only this line would notice.
  EXPECT_EQ(match.action->login, LoginCheck::None);
}

}  // namespace
}  // namespace corvan
