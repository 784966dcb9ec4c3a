// One instance per user: a named mutex decides who is primary; later launches hand their command
// line to the primary over a named pipe that only the same user can open.
#include <windows.h>

#include <sddl.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/win32/hidden_window.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"
#include "services/single_instance/instance_channel.hpp"

namespace mirel::win32 {

namespace {

// CreateMutexW reports failure with null and CreateFileW with INVALID_HANDLE_VALUE; unique_ptr
// skips its deleter for null alone, so the second value has to be caught here.
struct handle_closer {
  void operator()(HANDLE h) const noexcept {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using unique_handle = std::unique_ptr<void, handle_closer>;

struct local_closer {
  void operator()(void* p) const noexcept { ::LocalFree(p); }
};

constexpr UINT launch_message_id = WM_APP + 3;
constexpr wchar_t receiver_class[] = L"mirel.instance_channel";

// A security descriptor that lets only `sid` open the pipe.
result<std::unique_ptr<void, local_closer>> owner_only(const std::string& sid) {
  // D:P is a protected access list, so no inherited entries join it, and its single entry grants
  // full access (GA) to the given SID.
  const std::wstring sddl = L"D:P(A;;GA;;;" + to_wide(sid) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return make_error(system_error("cannot describe the pipe's access", ::GetLastError()));
  return std::unique_ptr<void, local_closer>(descriptor);
}

class pipe_instance_channel final : public services::instance_channel {
 public:
  ~pipe_instance_channel() override { stop(); }

  // Must run on the thread that pumps messages, since the receiver window belongs to the thread
  // that creates it. Either the mutex name exists and the launch is sent on, or this process sets
  // up descriptor, receiver and pipe, in that order, before the listener starts.
  result<role> claim(std::string_view app_id, const std::vector<std::string>& args,
                     std::string_view cwd, launch_handler on_launch) override {
    auto sid = current_user_sid();
    if (!sid) return sid.err();
    auto names = make_instance_names(app_id, *sid);
    if (!names) return names.err();
    m_names = *names;

    m_mutex.reset(::CreateMutexW(nullptr, FALSE, m_names.mutex.c_str()));
    if (!m_mutex)
      return make_error(system_error("cannot create the instance mutex", ::GetLastError()));
    // Nobody has to own the mutex: that its name exists is the whole signal. The last error is
    // read before another call can replace it, and the handle is dropped so that this process does
    // not keep the name alive after the primary ends.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      m_mutex.reset();
      if (auto sent = hand_over(encode_launch(args, cwd)); !sent) return sent.err();
      return role::handed_over;
    }

    auto descriptor = owner_only(*sid);
    if (!descriptor) return descriptor.err();
    m_descriptor = std::move(*descriptor);
    if (auto made = make_receiver(); !made) return made.err();
    // Made here and not on the listener, so that a failure comes back from claim.
    auto first = make_pipe(true);
    if (!first) return first.err();
    m_on_launch = std::move(on_launch);
    m_listener = std::thread([this, pipe = first.value()] { listen(pipe); });
    return role::primary;
  }

 private:
  // The pipe has a single instance (the 1 after the mode flags), and with `first` set creation
  // fails if the name is already taken.
  result<HANDLE> make_pipe(bool first) {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, m_descriptor.get(), FALSE};
    const HANDLE pipe = ::CreateNamedPipeW(
        m_names.pipe.c_str(), PIPE_ACCESS_INBOUND | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        64 * 1024, 0, &attributes);
    if (pipe == INVALID_HANDLE_VALUE)
      return make_error(system_error("cannot create the launch pipe", ::GetLastError()));
    return pipe;
  }

  // The launches arrive on a thread of their own and reach the main thread as window messages.
  result<void> make_receiver() {
    m_receiver = create_hidden_window(receiver_class, &pipe_instance_channel::procedure, this);
    if (!m_receiver)
      return make_error(system_error("cannot create the launch receiver", ::GetLastError()));
    return {};
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<pipe_instance_channel>(window, message, l);
    if (message == launch_message_id) {
      std::unique_ptr<launch_message> launch(reinterpret_cast<launch_message*>(l));
      if (self && self->m_on_launch)
        // Windows has no launch token: the later launch lets this process take the foreground
        // (AllowSetForegroundWindow) before it hands over.
        self->m_on_launch(std::move(launch->args), std::move(launch->cwd), std::string());
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  // Serves one launch at a time on one pipe, which is disconnected and reused.
  // ERROR_PIPE_CONNECTED means that a client arrived before ConnectNamedPipe was called, and
  // counts as a connection.
  void listen(HANDLE first) {
    unique_handle pipe(first);
    while (!m_stopping) {
      const BOOL connected =
          ::ConnectNamedPipe(pipe.get(), nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED;
      if (m_stopping) break;
      if (connected) {
        std::string text;
        char buffer[4096];
        for (;;) {
          DWORD n = 0;
          // One message may take several reads: 10000 bytes arrive as 4096, 4096 and 1808, the
          // first two failing with ERROR_MORE_DATA but still filling the buffer.
          const BOOL ok = ::ReadFile(pipe.get(), buffer, sizeof buffer, &n, nullptr);
          text.append(buffer, n);
          // Bounds the memory one launch can take: the text holds at most one buffer more than the
          // limit.
          if (text.size() > max_launch_message) break;
          if (ok) break;
          if (::GetLastError() != ERROR_MORE_DATA) break;
        }
        if (auto launch = decode_launch(text); launch && !m_stopping) {
          // Once posted, the message belongs to procedure, which frees it; if posting fails it is
          // still ours to free.
          auto* message = new launch_message(std::move(*launch));
          if (!::PostMessageW(m_receiver, launch_message_id, 0, reinterpret_cast<LPARAM>(message)))
            delete message;
        }
      }
      ::DisconnectNamedPipe(pipe.get());
    }
  }

  result<void> hand_over(const std::string& text) {
    // The primary may have taken the mutex a moment before its pipe exists: wait a little.
    for (int attempt = 0; attempt < 50; ++attempt) {
      unique_handle pipe(::CreateFileW(m_names.pipe.c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
      if (pipe.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Busy means another launch is being served; WaitNamedPipeW returns early once the pipe is
        // free, but a third launch may win it, hence the retry. Fifty attempts of 100 ms for a
        // missing pipe come to about 5 seconds.
        if (error == ERROR_PIPE_BUSY)
          ::WaitNamedPipeW(m_names.pipe.c_str(), 200);
        else if (error == ERROR_FILE_NOT_FOUND)
          ::Sleep(100);
        else
          return make_error(system_error("cannot reach the running instance", error));
        continue;
      }
      // The running instance may take the foreground when it shows the link's page.
      ULONG server = 0;
      if (::GetNamedPipeServerProcessId(pipe.get(), &server)) ::AllowSetForegroundWindow(server);
      DWORD written = 0;
      // One write makes one message, which is what listen reads per connection. The flush then
      // waits until the other end has read it.
      if (!::WriteFile(pipe.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                       nullptr) ||
          written != text.size())
        return make_error(system_error("cannot hand the launch over", ::GetLastError()));
      ::FlushFileBuffers(pipe.get());
      return {};
    }
    return make_error("the running instance does not answer");
  }

  void stop() {
    if (!m_listener.joinable()) return;
    // Set before the wake-up, because the listener tests it as soon as ConnectNamedPipe returns
    // and would otherwise wait again.
    m_stopping = true;
    // Wake the listener from ConnectNamedPipe with a connection of our own.
    unique_handle wake(
        ::CreateFileW(m_names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (wake.get() == INVALID_HANDLE_VALUE)
      ::CancelSynchronousIo(pthread_gethandle(m_listener.native_handle()));
    m_listener.join();
    // After the join, so the listener cannot post to a window that is gone.
    if (m_receiver) ::DestroyWindow(m_receiver);
  }

  instance_names m_names;
  unique_handle m_mutex;
  std::unique_ptr<void, local_closer> m_descriptor;
  HWND m_receiver = nullptr;
  launch_handler m_on_launch;
  std::atomic<bool> m_stopping{false};
  std::thread m_listener;
};

}  // namespace

result<std::string> current_user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
    return make_error(system_error("cannot read the process token", ::GetLastError()));
  unique_handle token(raw);
  // The first call is expected to fail and report the size needed. The SID that TOKEN_USER points
  // to lies inside the same buffer, which must therefore outlive the conversion to text.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return make_error(system_error("cannot read the user of the process", ::GetLastError()));
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return make_error(system_error("cannot name the user", ::GetLastError()));
  std::unique_ptr<void, local_closer> owned(text);
  return to_utf8(text);
}

std::unique_ptr<services::instance_channel> make_pipe_instance_channel() {
  return std::make_unique<pipe_instance_channel>();
}

}  // namespace mirel::win32
