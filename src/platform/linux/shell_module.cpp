// The shell as a module: only a first launch loads it, with everything the shell links (ICU, RE2,
// the C++ runtime, the configuration record).
#include "lib/shell.hpp"
#include "platform/linux/linux_parts.hpp"
#include "platform/linux/shell_entry.hpp"

extern "C" __attribute__((visibility("default"))) int mirel_shell_run(int argc, char** argv,
                                                                      const char* user_cache) {
  return mirel::shell::run_shell(mirel::linux_sys::make_linux_platform(argc, argv, user_cache));
}
