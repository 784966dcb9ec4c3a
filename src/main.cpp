// Process entry.
#include "lib/shell.hpp"

int main() { mirel::shell::run_shell(); }
