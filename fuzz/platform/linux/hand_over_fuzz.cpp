// Fuzz target for the running instance's receiver of later launches: the payload of
// org.gtk.Application.CommandLine, "(oaaya{sv})", which any program of the user can send on the
// session bus. The input is that payload's serialized bytes. It is read twice: as untrusted bytes
// (GVariant checks them as it goes), and in normal form, the trusted shape in which GDBus hands a
// method its parameters. Each time the command line is made as GApplication's method handler makes
// it and read by the very function the shell's command-line handler calls. Whatever comes in,
// what is kept lies within the hand-over's bounds, is plain UTF-8, and passes the bounds again
// unchanged.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glib/handle.hpp"
#include "platform/linux/gio_command_line.hpp"
#include "services/single_instance/hand_over_bounds.hpp"

namespace {

using namespace mirel;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_kept(const services::bounded_hand_over& kept) {
  if (kept.args.size() > services::max_arguments) fail("more arguments than the limit were kept");
  std::size_t total = 0;
  for (const auto& a : kept.args) {
    if (a.size() > services::max_argument) fail("an argument past the limit was kept");
    if (!services::is_plain_utf8(a)) fail("an argument that is not plain UTF-8 was kept");
    total += a.size();
  }
  if (total > services::max_argument_bytes) fail("arguments past the limit together were kept");
  if (kept.cwd.size() > services::max_working_directory || !services::is_plain_utf8(kept.cwd))
    fail("a working directory out of bounds was kept");
  if (kept.activation_token.size() > services::max_activation_token ||
      !services::is_plain_utf8(kept.activation_token))
    fail("an activation token out of bounds was kept");
  if (kept.dropped.empty() != services::describe_dropped(kept.dropped).empty())
    fail("the line about what was dropped does not match what was dropped");

  // What was kept passes the bounds again, whole: the service bounds it a second time.
  const std::vector<std::string_view> views(kept.args.begin(), kept.args.end());
  const auto again = services::bound_hand_over({views, kept.cwd, kept.activation_token});
  if (!again.dropped.empty() || again.args != kept.args || again.cwd != kept.cwd ||
      again.activation_token != kept.activation_token)
    fail("what was kept did not pass the bounds a second time");
}

// As GApplication's CommandLine handler does: a command line from the payload's arguments and
// platform data (the object path is only where replies to the caller go).
void receive(GVariant* payload) {
  const glib::gvariant_ptr arguments(g_variant_get_child_value(payload, 1));
  const glib::gvariant_ptr platform_data(g_variant_get_child_value(payload, 2));
  const auto line = glib::adopt_ref(G_APPLICATION_COMMAND_LINE(
      g_object_new(G_TYPE_APPLICATION_COMMAND_LINE, "arguments", arguments.get(), "platform-data",
                   platform_data.get(), nullptr)));
  check_kept(linux_sys::read_command_line(line.get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const GVariantType* type = G_VARIANT_TYPE("(oaaya{sv})");
  const glib::gbytes_ptr bytes(g_bytes_new(data, size));
  const glib::gvariant_ptr untrusted(
      g_variant_ref_sink(g_variant_new_from_bytes(type, bytes.get(), FALSE)));
  receive(untrusted.get());

  const glib::gvariant_ptr normal(g_variant_get_normal_form(untrusted.get()));
  const glib::gbytes_ptr normal_bytes(g_variant_get_data_as_bytes(normal.get()));
  const glib::gvariant_ptr trusted(
      g_variant_ref_sink(g_variant_new_from_bytes(type, normal_bytes.get(), TRUE)));
  receive(trusted.get());
  return 0;
}
