// The shell's assembly: the five plugins in their fixed order, each over its part of the platform.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "fakes/fake_instance_channel.hpp"
#include "fakes/fake_notifier.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/fake_scheme_registrar.hpp"
#include "fakes/fake_url_opener.hpp"
#include "generated/configuration.hpp"
#include "lib/shell.hpp"

namespace mirel {
namespace {

TEST(assembly, hands_each_service_its_part_of_the_platform_in_the_fixed_order) {
  // The fakes are moved away with the bundle, so the test keeps shared ownership of the logs to
  // read them afterwards.
  auto channel = std::make_shared<testing::channel_log>();
  auto registrations = std::make_shared<testing::registrar_log>();
  // Declared before builder and built, so it is destroyed after both of them.
  testing::fake_notification_server server;
  platform::bundle parts;
  parts.instance_channel = std::make_unique<testing::fake_instance_channel>(
      services::instance_channel::role::primary, channel);
  parts.url_opener =
      std::make_unique<testing::fake_url_opener>(std::make_shared<testing::opener_log>());
  parts.scheme_registrar = std::make_unique<testing::fake_scheme_registrar>(registrations);
  parts.notifier = std::make_unique<testing::fake_notifier>(server);
  parts.executable = "/opt/mirel/mirel";
  parts.working_directory = "/home/u/work";

  // assemble works on the caller's bundle itself, which is why the emptied pointers can be checked
  // on parts below.
  auto builder = shell::assemble(parts);
  // The comparison covers the order as well as the names.
  const std::vector<std::string_view> expected = {"single-instance", "opener", "deep-link",
                                                  "notification", "oauth-bridge"};
  EXPECT_EQ(builder.plugin_names(), expected);
  // Each part now belongs to its service.
  EXPECT_FALSE(parts.instance_channel || parts.url_opener || parts.scheme_registrar ||
               parts.notifier);

  auto config = generated::build_configuration();
  ASSERT_TRUE(config.ok());
  // The platform's argument list is what the instance channel is expected to have claimed, program
  // path included.
  auto built = builder.build(std::move(config.value()),
                             testing::fake_platform(std::make_shared<testing::backend_log>(),
                                                    {"/opt/mirel/mirel", "--flag"}));
  // built is dereferenced below, so a failed build has to end the test here.
  ASSERT_TRUE(built.ok()) << built.err().message;
  // Both claims are checked before run(), which shows that they are made while the shell is being
  // built.
  EXPECT_EQ(channel->claimed_cwd, "/home/u/work");
  EXPECT_EQ(channel->claimed_args, (std::vector<std::string>{"/opt/mirel/mirel", "--flag"}));
  // The registration is looked at after the run has returned, and exactly one is expected.
  EXPECT_EQ((*built)->run(), 0);
  // The setup step registered the link scheme for the bundle's executable.
  EXPECT_EQ(registrations->registered, std::vector<std::string>{"mirel -> /opt/mirel/mirel"});
}

}  // namespace
}  // namespace mirel
