// The shell's assembly: the five plugins in their fixed order.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "lib/shell.hpp"

namespace mirel {
namespace {

TEST(assembly, registers_the_five_plugins_in_their_fixed_order) {
  const auto builder = shell::assemble();
  const std::vector<std::string_view> expected = {"single-instance", "opener", "deep-link",
                                                  "notification", "oauth-bridge"};
  EXPECT_EQ(builder.plugin_names(), expected);
}

}  // namespace
}  // namespace mirel
