// The shell's page permissions as generated from config/: the grant table, the catalogue, and the
// judge's verdicts on real addresses.
#include "toolkit/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "generated/configuration.hpp"
#include "generated/shell_constants.hpp"

namespace mirel::toolkit {
namespace {

// The granted operations, written out by hand service by service (not derived from the catalogue
// or the capability records), with whether the web app's origin also holds a remote grant.
struct granted {
  // The part between "plugin:" and "|" in an identifier. A service may take several rows, as
  // window does.
  std::string_view service;
  std::vector<std::string_view> operations;
  // True adds a remote grant beside the local one and does not replace it. It holds for the whole
  // row, which is why request_user_attention sits apart from the other window operations.
  bool remote;
};

// Row order is free, since expected_rows() sorts the result. Adding or removing an operation also
// means changing the totals asserted in the grant table test, 109 overall and 17 remote.
const std::vector<granted> expected_grants = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "mirel_version", "version"},
     false},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, false},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, false},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     false},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
     true},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     false},
    {"resources", {"close"}, false},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     false},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     false},
    {"window", {"request_user_attention"}, true},
    {"window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"},
     false},
};

// One operation of the fixture in the form the grant table uses as its key, such as
// "plugin:event|emit_to".
struct expected_row {
  std::string identifier;
  bool remote;
};

// Flattens the fixture to one row per operation and sorts by identifier, so that the list can be
// compared element by element with the keys of the grant table.
std::vector<expected_row> expected_rows() {
  std::vector<expected_row> rows;
  for (const auto& g : expected_grants)
    for (const auto op : g.operations)
      rows.push_back({"plugin:" + std::string(g.service) + "|" + std::string(op), g.remote});
  // std::string compares byte by byte, the order the table is expected to keep. It moves window's
  // request_user_attention, which has a row of its own in the fixture, between primary_monitor and
  // scale_factor.
  std::sort(rows.begin(), rows.end(), [](const expected_row& a, const expected_row& b) {
    return a.identifier < b.identifier;
  });
  return rows;
}

// Builds the configuration once for all tests in this file. A failed build throws instead of
// returning, so no test goes on with an empty result; the static then stays uninitialised and the
// next caller tries again.
const configuration& built() {
  static const configuration config = [] {
    auto c = generated::build_configuration();
    if (!c) throw std::runtime_error(c.err().message);
    // value() is called on a named result, so without the move the configuration would be copied
    // out of it.
    return std::move(c.value());
  }();
  return config;
}

// Compares in two passes: first the complete list of identifiers, then the grants behind each one.
// The first pass is needed because the second walks the expected rows and would never meet a
// surplus entry in the table.
TEST(grant_table, equals_the_granted_operations_exactly) {
  const auto expected = expected_rows();
  // Checked before the table, so a slip in editing the fixture is told apart from a change in the
  // generated grants. The sum is 8 app, 4 event, 5 image, 22 menu, 16 notification, 8 path, 1
  // resources, 12 tray, 4 webview and 1 + 28 window.
  ASSERT_EQ(expected.size(), 109u) << "the hand-written fixture itself";
  // The 16 notification operations and the one attention request.
  ASSERT_EQ(std::count_if(expected.begin(), expected.end(), [](auto& r) { return r.remote; }), 17);

  const auto& table = built().authority.grants();
  std::vector<std::string> actual_ids;
  for (const auto& [identifier, grants] : table) actual_ids.push_back(identifier);
  std::vector<std::string> expected_ids;
  for (const auto& r : expected) expected_ids.push_back(r.identifier);
  // Same identifiers, and the table keeps them in byte order.
  EXPECT_EQ(actual_ids, expected_ids);

  const std::string origin(generated::app_origin);
  for (const auto& row : expected) {
    SCOPED_TRACE(row.identifier);
    const auto it = table.find(row.identifier);
    // Stops here because the iterator is dereferenced next.
    ASSERT_NE(it, table.end());
    const auto& grants = it->second;
    // Also guards the fixed indexes below: grants[1] is read for remote rows alone, which must
    // have two grants.
    ASSERT_EQ(grants.size(), row.remote ? 2u : 1u);
    EXPECT_FALSE(grants[0].remote.has_value()) << "the first grant is the local one";
    if (row.remote) {
      EXPECT_TRUE(grants[1].remote.has_value()) << "then the app origin's";
    }
    for (const auto& g : grants) {
      // Each grant is tied to the one window label "main", names no webview and carries no scope.
      // A second window that needs these operations would change this expectation as well as the
      // "other window" rows of the judge table.
      ASSERT_EQ(g.windows.size(), 1u);
      EXPECT_EQ(g.windows[0].text(), "main");
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope.has_value());
    }
  }
  // The build-time source the table was parsed from names the remote pattern as the bare origin.
  for (const auto& source : generated::grant_rows()) {
    for (const auto& g : source.grants) {
      // The pattern is compared for remote grants alone; local ones are passed over.
      if (!g.local) {
        EXPECT_EQ(g.remote_pattern, origin) << source.identifier;
      }
    }
  }

  // With no deny in the record, a refusal in the judge table cannot come from a deny rule, only
  // from a grant that is missing or does not match.
  EXPECT_TRUE(built().authority.denies().empty());
  // Goes together with the judge rows where "my_command" from a local page comes back unchecked.
  EXPECT_FALSE(built().authority.own_operations());
}

// The catalogue lists what could be granted, which is wider than what is granted: log, opener and
// deep-link have entries here, yet the grant table holds no identifier of theirs.
TEST(permission_catalogue, keys_defaults_and_permissions) {
  const auto& catalogue = built().authority.catalogue();
  std::vector<std::string> keys;
  for (const auto& e : catalogue) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray",
                                            "core:webview", "core:window", "deep-link", "log",
                                            "notification", "opener"}));
  ASSERT_FALSE(catalogue.empty());
  ASSERT_EQ(catalogue[0].sets.size(), 1u);
  EXPECT_EQ(catalogue[0].sets[0].name, "default");
  // The comparison is by order as well as content. The nine names match the nine "core:" keys
  // above, so a new core service has to be added to both lists.
  EXPECT_EQ(catalogue[0].sets[0].permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const auto& entry : catalogue) {
    SCOPED_TRACE(entry.key);
    ASSERT_EQ(entry.sets.size(), 1u);
    EXPECT_EQ(entry.sets[0].name, "default");
    // The core entry's set points to the default sets of other entries and was compared in full
    // above, so the checks on single permissions pass it by.
    if (entry.key == "core") continue;
    EXPECT_FALSE(entry.permissions.empty());
    // Every allow-x has its deny-x, each naming the one operation it governs; the opener alone
    // also has a permission that allows nothing and only carries address scopes.
    for (const auto& p : entry.permissions) {
      // A permission that neither allows nor denies has no operation to match against its name. It
      // is accepted for the opener alone, must carry a scope, and has to be skipped before
      // allow[0] is read below.
      if (p.allow.empty() && p.deny.empty()) {
        EXPECT_EQ(entry.key, "opener") << p.name;
        EXPECT_FALSE(p.scope.empty()) << p.name;
        continue;
      }
      // The deny- permissions are not examined on their own; they are reached through the allow-
      // partner that looks them up.
      if (!p.name.starts_with("allow-")) continue;
      ASSERT_EQ(p.allow.size(), 1u) << p.name;
      std::string op = p.allow[0];
      // Operations are spelled with underscores and permission names with dashes:
      // request_user_attention has to appear as allow-request-user-attention. The converted text
      // also serves the deny- lookup below.
      std::replace(op.begin(), op.end(), '_', '-');
      EXPECT_EQ(p.name, "allow-" + op);
      const auto deny = std::find_if(entry.permissions.begin(), entry.permissions.end(),
                                     [&](auto& d) { return d.name == "deny-" + op; });
      ASSERT_NE(deny, entry.permissions.end()) << p.name;
      // The pair must govern the same operation, so the deny list of one equals the allow list of
      // the other.
      EXPECT_EQ(deny->deny, p.allow);
    }
  }
  // The window set grants everything of the window service except the attention request,
  // which comes from the web-app record alone.
  const auto window = std::find_if(catalogue.begin(), catalogue.end(),
                                   [](auto& e) { return e.key == "core:window"; });
  ASSERT_NE(window, catalogue.end());
  // The same 28 operations that the fixture lists for window in its local row. Permissions outside
  // the set may still exist in the entry.
  EXPECT_EQ(window->sets[0].permissions.size(), 28u);
  EXPECT_EQ(std::count(window->sets[0].permissions.begin(), window->sets[0].permissions.end(),
                       "core:window:allow-request-user-attention"),
            0);
}

// The outcome a row expects. Unchecked means the judge gives no ruling: the rows show it for a
// local page whose identifier does not begin with "plugin:", whereas the same identifier from
// another origin is refused.
enum class expect { allowed, refused, unchecked };

struct judge_case {
  std::string_view name;
  std::string_view page;  // the document's full address
  // Passed to the judge both as the window label and as the webview label.
  std::string_view window;
  // Handed over exactly as written, with no trimming or change of case, so that a stray blank or
  // capital is part of what the row tests.
  std::string_view identifier;
  expect verdict;
};

// Pages are written against the default deployment's origin; the test substitutes the build's.
constexpr std::string_view app = "{app}";

const judge_case judge_cases[] = {
    // The web app is local: every granted operation, not only the remote ones.
    {"app page may listen to events", "https://{app}/", "main", "plugin:event|listen",
     expect::allowed},
    {"app page may notify", "https://{app}/inbox?x=1#top", "main", "plugin:notification|notify",
     expect::allowed},
    {"app page may ask for attention", "https://{app}/", "main",
     "plugin:window|request_user_attention", expect::allowed},
    {"app page may ask the toolkit's version", "https://{app}/", "main", "plugin:app|mirel_version",
     expect::allowed},
    {"shim's permission question", "https://{app}/", "main",
     "plugin:notification|is_permission_granted", expect::allowed},
    {"shim's permission request", "https://{app}/", "main",
     "plugin:notification|request_permission", expect::allowed},
    {"explicit default port is the same origin", "https://{app}:443/", "main",
     "plugin:event|listen", expect::allowed},
    {"upper-case host is the same host", "HTTPS://APP-HOST-UPPER/", "main", "plugin:event|listen",
     expect::allowed},
    {"user-info on the app origin is still the app origin", "https://user:pw@{app}/", "main",
     "plugin:event|listen", expect::allowed},
    // Operations nobody is granted.
    {"opener is refused", "https://{app}/", "main", "plugin:opener|open_url", expect::refused},
    {"opener path is refused", "https://{app}/", "main", "plugin:opener|open_path",
     expect::refused},
    {"deep-link query is refused", "https://{app}/", "main", "plugin:deep-link|get_current",
     expect::refused},
    {"set_title is outside the default set", "https://{app}/", "main", "plugin:window|set_title",
     expect::refused},
    {"close is outside the default set", "https://{app}/", "main", "plugin:window|close",
     expect::refused},
    {"log service is not run", "https://{app}/", "main", "plugin:log|log", expect::refused},
    {"unknown service", "https://{app}/", "main", "plugin:nope|notify", expect::refused},
    {"letter case differs", "https://{app}/", "main", "plugin:notification|Notify",
     expect::refused},
    {"prefix letter case differs: not a plugin identifier", "https://{app}/", "main",
     "Plugin:notification|notify", expect::unchecked},
    {"trailing blank", "https://{app}/", "main", "plugin:notification|notify ", expect::refused},
    {"leading blank: not a plugin identifier", "https://{app}/", "main",
     " plugin:notification|notify", expect::unchecked},
    {"service letter case differs", "https://{app}/", "main", "plugin:Notification|notify",
     expect::refused},
    {"empty identifier from a local page goes unjudged", "https://{app}/", "main", "",
     expect::unchecked},
    {"own command from a local page goes unjudged", "https://{app}/", "main", "my_command",
     expect::unchecked},
    // Another window.
    {"other window label", "https://{app}/", "settings", "plugin:notification|notify",
     expect::refused},
    {"window label differs in case", "https://{app}/", "Main", "plugin:event|listen",
     expect::refused},
    {"window label with a suffix", "https://{app}/", "main2", "plugin:event|listen",
     expect::refused},
    {"empty window label", "https://{app}/", "", "plugin:event|listen", expect::refused},
    // Other origins: remote, and the remote pattern matches none of them.
    {"identity provider notify", "https://login.idp.example/", "main", "plugin:notification|notify",
     expect::refused},
    {"identity provider attention", "https://login.idp.example/", "main",
     "plugin:window|request_user_attention", expect::refused},
    {"other origin, own command", "https://other.example/", "main", "my_command", expect::refused},
    {"other origin, empty identifier", "https://other.example/", "main", "", expect::refused},
    {"plain http on the app host", "http://{app}/", "main", "plugin:notification|notify",
     expect::refused},
    {"other port", "https://{app}:8443/", "main", "plugin:notification|notify", expect::refused},
    {"sub-domain", "https://sub.{app}/", "main", "plugin:notification|notify", expect::refused},
    {"trailing dot", "https://{app}./", "main", "plugin:notification|notify", expect::refused},
    {"app host as user-info of another", "https://{app}@other.example/", "main",
     "plugin:notification|notify", expect::refused},
    {"app host as a prefix", "https://{app}.other.example/", "main", "plugin:notification|notify",
     expect::refused},
    {"app host inside the path", "https://other.example/{app}/", "main",
     "plugin:notification|notify", expect::refused},
    {"websocket scheme", "wss://{app}/", "main", "plugin:notification|notify", expect::refused},
    {"data document", "data:text/html,<p>x", "main", "plugin:notification|notify", expect::refused},
    {"blank document", "about:blank", "main", "plugin:notification|notify", expect::refused},
    {"file document", "file:///etc/passwd", "main", "plugin:notification|notify", expect::refused},
    {"blob document of the app origin", "blob:https://{app}/0b1c", "main",
     "plugin:notification|notify", expect::refused},
};

std::string substitute(std::string_view text) {
  const std::string host =
      std::string(generated::app_origin.substr(std::string_view("https://").size()));
  std::string upper = host;
  // The parameter is an unsigned char because std::toupper is undefined for negative values, which
  // a plain char can hold.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  std::string out(text);
  for (auto [from, to] : {std::pair<std::string, std::string>{std::string(app), host},
                          std::pair<std::string, std::string>{"APP-HOST-UPPER", upper}}) {
    // The search goes on behind the inserted text, so a replacement that itself contained the
    // placeholder could not loop forever.
    for (auto pos = out.find(from); pos != std::string::npos; pos = out.find(from, pos + to.size()))
      out.replace(pos, from.size(), to);
  }
  return out;
}

// Takes each row along the full path of a page request: parse the address, classify it against the
// front-end address, then judge the identifier for the window.
TEST(permission_authority, judges_each_page_request) {
  const auto& config = built();
  for (const auto& c : judge_cases) {
    SCOPED_TRACE(c.name);
    const auto address = url::parse(substitute(c.page));
    // The refused rows, data: and about: among them, must parse too; otherwise they would pass for
    // want of an address and not by a verdict.
    ASSERT_TRUE(address.has_value()) << substitute(c.page);
    const auto origin = classify_page(*address, config.build.front_end_url);
    const auto v = config.authority.judge(c.identifier, c.window, c.window, origin);
    switch (c.verdict) {
      case expect::allowed:
        EXPECT_EQ(v.kind, verdict_kind::allowed);
        // An allowed verdict names the grants it rests on, and a refused one names none. For
        // unchecked the test looks at the kind alone.
        EXPECT_FALSE(v.grants.empty());
        break;
      case expect::refused:
        EXPECT_EQ(v.kind, verdict_kind::refused);
        EXPECT_TRUE(v.grants.empty());
        break;
      case expect::unchecked:
        EXPECT_EQ(v.kind, verdict_kind::unchecked);
        break;
    }
  }
}

// The seventeen remote grants, on their own: a page on the app origin that the toolkit judged
// remote (say, under another front-end address) keeps exactly those.
TEST(permission_authority, remote_grants_follow_the_app_origin_pattern) {
  const auto& authority = built().authority;
  struct remote_case {
    std::string_view name, page, identifier;
    bool allowed;
  };
  // The first row and the listen row share one page address and differ in their result. Event
  // listening is allowed for that page in the table above, where it is classified as local, but it
  // has no remote grant to fall back on here.
  const remote_case cases[] = {
      {"notify from the root", "https://{app}/", "plugin:notification|notify", true},
      {"notify from a deep path with query and fragment", "https://{app}/a/b?c=d#e",
       "plugin:notification|notify", true},
      {"attention", "https://{app}/x", "plugin:window|request_user_attention", true},
      {"user-info does not matter to the pattern", "https://u@{app}/", "plugin:notification|show",
       true},
      {"event listen has no remote grant", "https://{app}/", "plugin:event|listen", false},
      {"other port", "https://{app}:444/", "plugin:notification|notify", false},
      {"plain http", "http://{app}/", "plugin:notification|notify", false},
      {"sub-domain", "https://sub.{app}/", "plugin:notification|notify", false},
      {"trailing dot", "https://{app}./", "plugin:notification|notify", false},
      {"other origin", "https://other.example/", "plugin:notification|notify", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto address = url::parse(substitute(c.page));
    ASSERT_TRUE(address.has_value());
    // Built by hand instead of through classify_page(), which would find the app origin local. It
    // holds a pointer to the parsed address, so address has to stay alive until the judge has
    // returned.
    const page_origin remote{false, &*address};
    const auto v = authority.judge(c.identifier, "main", "main", remote);
    EXPECT_EQ(v.kind, c.allowed ? verdict_kind::allowed : verdict_kind::refused);
    if (c.allowed) {
      // The table holds two grants for these identifiers, a local and a remote one. For a remote
      // page exactly one may answer, and the next check shows that it is the remote one.
      ASSERT_EQ(v.grants.size(), 1u);
      EXPECT_TRUE(v.grants[0]->remote.has_value());
    }
  }
}

}  // namespace
}  // namespace mirel::toolkit
