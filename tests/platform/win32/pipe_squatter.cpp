// A program that plays the attacker against the instance channel, as another account would:
//
//   pipe_squatter serve <pipe> <record> <ready event> [<mutex>]
//       serves <pipe> first, to anyone (many instances, both ways, a DACL for everyone),
//       optionally holds <mutex>, and appends what each client sends to <record>: "connected
//       <n bytes>" and the bytes; sets <ready event> once it serves.
//   pipe_squatter silent <pipe> <ready event>
//       connects to <pipe>, sets <ready event> and sends nothing, until it is ended.
//   pipe_squatter serve-old <app id> <record> -
//   pipe_squatter silent-new <app id> -
//       the same for the shell's names, worked out from its own account: the names before they
//       carried the session, and the current ones. "-" says "ready" on stdout instead.
//
// It uses nothing of the channel's: it knows only the names, as an attacker would.
#include <windows.h>

#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/win32/handle.hpp"

using mirel::win32::local_ptr;
using mirel::win32::unique_handle;

namespace {

void signal(const wchar_t* name) {
  if (std::wstring_view(name) == L"-") {
    std::printf("ready\n");
    std::fflush(stdout);
    return;
  }
  const unique_handle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  if (ready) ::SetEvent(ready.get());
}

int serve(const wchar_t* pipe_name, const wchar_t* record, const wchar_t* ready,
          const wchar_t* mutex) {
  const unique_handle held(mutex ? ::CreateMutexW(nullptr, FALSE, mutex) : nullptr);
  if (mutex && !held) return 2;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                              &raw, nullptr))
    return 2;
  const local_ptr<void> everyone(raw);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, everyone.get(), FALSE};
  const unique_handle pipe(::CreateNamedPipeW(
      pipe_name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
      PIPE_UNLIMITED_INSTANCES, 0, 64 * 1024, 0, &attributes));
  if (!pipe) return 3;
  signal(ready);
  for (;;) {
    if (!::ConnectNamedPipe(pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
      continue;
    std::string got;
    char buffer[4096];
    DWORD n = 0;
    for (;;) {
      const BOOL ok = ::ReadFile(pipe.get(), buffer, sizeof buffer, &n, nullptr);
      got.append(buffer, n);
      if (!ok && ::GetLastError() == ERROR_MORE_DATA) continue;
      if (!ok) break;  // the client left
    }
    const unique_handle out(::CreateFileW(record, FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                          0, nullptr));
    if (out) {
      const std::string line = "connected " + std::to_string(got.size()) + "\n" + got + "\n";
      DWORD written = 0;
      ::WriteFile(out.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    ::DisconnectNamedPipe(pipe.get());
  }
}

int silent(const wchar_t* pipe_name, const wchar_t* ready) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unique_handle pipe(
        ::CreateFileW(pipe_name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe) {
      signal(ready);
      ::Sleep(INFINITE);
    }
    ::Sleep(100);
  }
  return 3;
}

// This account's SID as text, which an attacker learns from the account's name.
std::wstring own_sid() {
  unique_handle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.out())) return {};
  char buffer[256];
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
  const local_ptr<wchar_t> owned(text);
  return text;
}

std::wstring session() {
  DWORD id = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &id);
  return std::to_wstring(id);
}

}  // namespace

int main() {
  int argc = 0;
  const local_ptr<wchar_t*> args(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  wchar_t** argv = args.get();
  if (!argv) return 1;
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"serve" && (argc == 5 || argc == 6))
    return serve(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : nullptr);
  if (mode == L"silent" && argc == 4) return silent(argv[2], argv[3]);
  if (mode == L"serve-old" && argc == 5) {
    const std::wstring base = std::wstring(argv[2]) + L"." + own_sid();
    return serve((L"\\\\.\\pipe\\" + base + L".launch").c_str(), argv[3], argv[4],
                 (L"Local\\" + base + L".instance").c_str());
  }
  if (mode == L"silent-new" && argc == 4) {
    const std::wstring base = std::wstring(argv[2]) + L"." + own_sid() + L"." + session();
    return silent((L"\\\\.\\pipe\\" + base + L".launch").c_str(), argv[3]);
  }
  std::fprintf(stderr, "usage: pipe_squatter serve|silent ...\n");
  return 1;
}
