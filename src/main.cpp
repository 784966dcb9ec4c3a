// Process entry: the running platform's parts, handed to the shell.
#include "lib/shell.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  return mirel::shell::run_shell(mirel::platform::make_platform(argc, argv));
}
