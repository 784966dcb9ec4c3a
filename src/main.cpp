// Process entry.
#include "lib/shell.hpp"

int main() { return mirel::shell::run_shell(); }
