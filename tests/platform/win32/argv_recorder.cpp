// Stands in for the shell as the program a URL scheme's open command starts: writes the arguments
// it was given, read as the shell reads its own (the platform bundle's), one per line in UTF-8, to
// the file named by MIREL_TEST_ARGV_FILE. Written beside it and renamed, so a reader sees all of
// it or nothing.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.hpp"

int main() {
  wchar_t target[MAX_PATH * 4];
  const DWORD length = ::GetEnvironmentVariableW(L"MIREL_TEST_ARGV_FILE", target, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return 2;
  const std::wstring record(target, length), fresh = record + L".new";
  const auto args = mirel::platform::make_platform(0, nullptr).args;
  std::string text = std::to_string(args.size()) + "\n";
  for (const auto& a : args) text += a + "\n";
  FILE* f = ::_wfopen(fresh.c_str(), L"wb");
  if (!f) return 3;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) return 3;
  return ::MoveFileExW(fresh.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
