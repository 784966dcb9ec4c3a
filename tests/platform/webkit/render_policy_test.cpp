// How the Linux backend detects software rendering.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/webkit/render_policy.hpp"

namespace mirel::webkit {
namespace {

// Builds a small copy of the /dev/dri and /sys/class/drm layout in a temporary folder and runs
// detection on it, so the results don't depend on the graphics hardware of the machine running the
// tests.
class render_detection : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time in separate folders.
    m_root = std::filesystem::temp_directory_path() /
             ("mirel-render-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended early may have left a folder of this name.
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(dev());
    std::filesystem::create_directories(sys());
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }
  std::filesystem::path dev() const { return m_root / "dev" / "dri"; }
  std::filesystem::path sys() const { return m_root / "sys" / "class" / "drm"; }
  // Makes one device: a plain file stands in for the device node, and the driver's name appears
  // only as the last part of the target of the device/driver link.
  void add_node(const std::string& name, const std::string& driver) {
    std::ofstream(dev() / name).put('\n');
    const auto device = sys() / name / "device";
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(m_root / "drivers" / driver);
    std::filesystem::create_symlink(m_root / "drivers" / driver, device / "driver");
  }
  // The lookup answers like getenv, with nullptr for a variable that isn't set, and sees only the
  // given map, so the real environment has no influence. The returned pointers refer to the
  // lambda's own copy of the map and stay valid as long as the lambda does.
  renderer detect(std::map<std::string, std::string> env = {}) const {
    return detect_renderer(dev(), sys(), [env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  }
  std::filesystem::path m_root;
};

TEST_F(render_detection, no_render_node_is_software) {
  // A card node without a renderD node beside it does not count as hardware.
  add_node("card0", "simpledrm");
  EXPECT_EQ(detect(), renderer::software);
  std::filesystem::remove_all(dev());
  EXPECT_EQ(detect(), renderer::software) << "no /dev/dri at all";
}

TEST_F(render_detection, a_gpu_render_node_is_hardware) {
  add_node("card0", "i915");
  add_node("renderD128", "i915");
  EXPECT_EQ(detect(), renderer::hardware);
}

TEST_F(render_detection, a_virtual_node_alone_is_software_beside_a_gpu_hardware) {
  add_node("renderD128", "vgem");
  EXPECT_EQ(detect(), renderer::software);
  // Added to the same tree, so the virtual node is still present when the answer changes to
  // hardware.
  add_node("renderD129", "amdgpu");
  EXPECT_EQ(detect(), renderer::hardware);
}

TEST_F(render_detection, a_stack_forced_to_software_is_software_despite_a_gpu) {
  add_node("renderD128", "i915");
  EXPECT_EQ(detect({{"LIBGL_ALWAYS_SOFTWARE", "1"}}), renderer::software);
  EXPECT_EQ(detect({{"GALLIUM_DRIVER", "llvmpipe"}}), renderer::software);
  // Setting a variable is not enough, its value counts: "0" and a hardware driver's name leave the
  // result as it was.
  EXPECT_EQ(detect({{"LIBGL_ALWAYS_SOFTWARE", "0"}}), renderer::hardware);
  EXPECT_EQ(detect({{"GALLIUM_DRIVER", "radeonsi"}}), renderer::hardware);
}

}  // namespace
}  // namespace mirel::webkit
