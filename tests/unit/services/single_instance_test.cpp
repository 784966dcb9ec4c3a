// The single-instance service in a test application: a later launch hands over before any other
// plugin starts; the primary passes later launches to its callback.
#include "services/single_instance/single_instance.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/journal_plugin.hpp"
#include "fakes/test_config.hpp"
#include "toolkit/app.hpp"

namespace mirel {
namespace {

using testing::backend_log;
using testing::fake_platform;
using testing::journal_plugin;

// What the channel double was asked; outlives the channel, which the application owns.
struct channel_log {
  std::string claimed_id;
  std::vector<std::string> claimed_args;
  services::instance_channel::launch_handler handler;
};

class fake_channel final : public services::instance_channel {
 public:
  fake_channel(role r, std::shared_ptr<channel_log> log) : m_role(r), m_log(std::move(log)) {}
  result<role> claim(std::string_view app_id, const std::vector<std::string>& args,
                     std::string_view, launch_handler on_launch) override {
    m_log->claimed_id = std::string(app_id);
    m_log->claimed_args = args;
    m_log->handler = std::move(on_launch);
    return m_role;
  }

 private:
  role m_role;
  std::shared_ptr<channel_log> m_log;
};

TEST(single_instance, a_later_launch_hands_over_and_exits_0_before_other_plugins) {
  auto journal = std::make_shared<std::vector<std::string>>();
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel =
      std::make_unique<fake_channel>(services::instance_channel::role::handed_over, seen);
  std::vector<int> exits;
  toolkit::app_builder b;
  // A real exit never returns; the double throws to stop the build where the process would end.
  struct ended {};
  b.plugin(std::make_unique<services::single_instance>(nullptr, std::move(channel),
                                                       [&](int status) {
                                                         exits.push_back(status);
                                                         throw ended{};
                                                       }))
      .plugin(std::make_unique<journal_plugin>("later", journal));
  EXPECT_THROW(
      (void)b.build(testing::test_configuration(), fake_platform(log, {"mirel", "mirel://x?y"})),
      ended);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_EQ(seen->claimed_id, testing::test_identifier);
  EXPECT_EQ(seen->claimed_args, (std::vector<std::string>{"mirel", "mirel://x?y"}));
  EXPECT_TRUE(journal->empty());
  EXPECT_FALSE(log->loaded);
}

TEST(single_instance, the_primary_passes_later_launches_to_the_callback) {
  auto log = std::make_shared<backend_log>();
  auto seen = std::make_shared<channel_log>();
  auto channel = std::make_unique<fake_channel>(services::instance_channel::role::primary, seen);
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  toolkit::app_builder b;
  b.plugin(std::make_unique<services::single_instance>(
      [&](toolkit::app&, std::vector<std::string> args, std::string cwd) {
        launches.emplace_back(std::move(args), std::move(cwd));
      },
      std::move(channel), [](int) { FAIL() << "the primary must not exit"; }));
  auto built = b.build(testing::test_configuration(), fake_platform(log));
  ASSERT_TRUE(built.ok());
  ASSERT_TRUE(seen->handler);
  seen->handler({"mirel", "a", "b"}, "/tmp/somewhere");
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].first, (std::vector<std::string>{"mirel", "a", "b"}));
  EXPECT_EQ(launches[0].second, "/tmp/somewhere");
}

}  // namespace
}  // namespace mirel
