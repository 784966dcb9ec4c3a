// A small configuration record for the toolkit's own tests, written out by hand so that they do
// not depend on the shell's generated one: one window "main", an app origin of its own, and a
// grant table with a few operations granted to the main window's local and app-origin pages.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/config.hpp"

namespace mirel::testing {

inline constexpr std::string_view test_origin = "https://app.toolkit.test";
inline constexpr std::string_view test_identifier = "test.toolkit.app";
inline constexpr std::string_view test_title = "toolkit test";

// Granted locally and to the app origin.
inline constexpr std::string_view test_granted[] = {
    "plugin:notification|is_permission_granted",
    "plugin:notification|notify",
    "plugin:window|request_user_attention",
};
// Granted locally only; no service in the tests answers it.
inline constexpr std::string_view test_granted_locally[] = {"plugin:app|name"};

inline toolkit::configuration test_configuration() {
  static constexpr std::array<std::uint8_t, 4 * 4> icon_rgba = {1, 2, 3, 255, 4,  5,  6,  255,
                                                                7, 8, 9, 255, 10, 11, 12, 255};
  auto front_end = url::parse(std::string(test_origin) + "/");
  if (!front_end) throw std::logic_error("the test origin does not parse");
  toolkit::configuration c(toolkit::build_settings{std::move(*front_end)});
  c.identity.product_name = "toolkit-test";
  c.identity.identifier = std::string(test_identifier);
  toolkit::window_config w;
  w.title = std::string(test_title);
  w.width = 640;
  w.height = 480;
  c.app.windows.push_back(std::move(w));
  c.default_window_icon = {2, 2, std::span<const std::uint8_t>(icon_rgba)};
  c.settings = "{}";

  const toolkit::grant_source local{true, {}, {"main"}, {}, std::nullopt};
  const toolkit::grant_source remote{false, test_origin, {"main"}, {}, std::nullopt};
  std::vector<toolkit::grant_row_source> rows;
  for (const auto identifier : test_granted) rows.push_back({identifier, {local, remote}});
  for (const auto identifier : test_granted_locally) rows.push_back({identifier, {local}});
  auto authority = toolkit::permission_authority::build({}, rows, {}, false);
  if (!authority) throw std::logic_error(authority.err().message);
  c.authority = std::move(authority.value());
  return c;
}

}  // namespace mirel::testing
