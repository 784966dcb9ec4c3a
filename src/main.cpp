// The process entry point (main) of a backend with no launcher of its own: makes the platform's
// bundle and runs the shell with it. Linux starts in its launcher instead, which settles a second
// launch before it loads the shell.
#include "lib/shell.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  return mirel::shell::run_shell(mirel::platform::make_platform(argc, argv));
}
