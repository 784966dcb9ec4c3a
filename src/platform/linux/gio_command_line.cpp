// Reading a later launch from GApplication's command line, within the hand-over's bounds.
#include "platform/linux/gio_command_line.hpp"

#include <string_view>
#include <vector>

#include "platform/glib/handle.hpp"
#include "platform/linux/handover.hpp"

namespace mirel::linux_sys {

namespace {

// The token from the platform data's options, looked up by type: a value of another type is no
// token.
glib::gvariant_ptr activation_token(GApplicationCommandLine* line) {
  const glib::gvariant_ptr data(g_application_command_line_get_platform_data(line));
  if (!data || !g_variant_is_of_type(data.get(), G_VARIANT_TYPE_VARDICT)) return {};
  const glib::gvariant_ptr options(
      g_variant_lookup_value(data.get(), "options", G_VARIANT_TYPE_VARDICT));
  if (!options) return {};
  return glib::gvariant_ptr(
      g_variant_lookup_value(options.get(), activation_token_key, G_VARIANT_TYPE_STRING));
}

}  // namespace

services::bounded_hand_over read_command_line(GApplicationCommandLine* line) {
  int argc = 0;
  const glib::gstrv_ptr argv(g_application_command_line_get_arguments(line, &argc));
  std::vector<std::string_view> args;
  if (argv)
    for (int i = 0; i < argc; ++i) args.emplace_back(argv.get()[i] ? argv.get()[i] : "");
  const char* dir = g_application_command_line_get_cwd(line);
  const auto token = activation_token(line);
  gsize token_size = 0;
  const char* token_text = token ? g_variant_get_string(token.get(), &token_size) : "";
  return services::bound_hand_over(
      {args, dir ? dir : "", std::string_view(token_text, token_size)});
}

}  // namespace mirel::linux_sys
