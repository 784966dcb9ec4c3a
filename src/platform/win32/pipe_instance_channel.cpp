// One instance per user and session: a named mutex decides who is primary, and the primary serves
// the launch pipe that later launches hand their command line to (their side: pipe_hand_over).
#include "platform/win32/pipe_instance_channel.hpp"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/hidden_window.hpp"
#include "platform/win32/pipe_hand_over.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"
#include "services/single_instance/hand_over_bounds.hpp"

namespace mirel::win32 {

namespace {

using clock = std::chrono::steady_clock;

constexpr UINT launch_message_id = WM_APP + 3;
constexpr wchar_t receiver_class[] = L"mirel.instance_channel";

void say(const std::string& line) {
  std::fprintf(stderr, "mirel: %s\n", line.c_str());
  std::fflush(stderr);
}

// A security descriptor whose DACL admits `sid` alone. SYSTEM is left out on purpose: no service
// talks to this pipe, and an administrator or SYSTEM can take any object over anyway.
result<local_ptr<void>> owner_only(const std::string& sid) {
  const std::wstring sddl = L"D:P(A;;GA;;;" + to_wide(sid) + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return make_error(system_error("cannot describe the channel's access", ::GetLastError()));
  return local_ptr<void>(descriptor);
}

// One class of what `token` holds, in a buffer of the size it asks for.
result<std::vector<unsigned char>> token_information(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size))
    return make_error(system_error("cannot read the process token", ::GetLastError()));
  return buffer;
}

result<token_facts> facts_of(HANDLE process) {
  unique_handle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, token.out()))
    return make_error(system_error("cannot read the process token", ::GetLastError()));
  token_facts facts;
  auto user = token_information(token.get(), TokenUser);
  if (!user) return user.err();
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid, &text))
    return make_error(system_error("cannot name the user", ::GetLastError()));
  const local_ptr<wchar_t> owned(text);
  facts.user = to_utf8(text);
  // The label's last sub-authority is the level. A token without one is treated as untrusted.
  auto label = token_information(token.get(), TokenIntegrityLevel);
  if (!label) return label.err();
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label->data())->Label.Sid;
  if (::IsValidSid(sid) && *::GetSidSubAuthorityCount(sid) > 0)
    facts.integrity = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1);
  DWORD contained = 0, size = 0;
  if (!::GetTokenInformation(token.get(), TokenIsAppContainer, &contained, sizeof contained, &size))
    return make_error(system_error("cannot read the process token", ::GetLastError()));
  facts.app_container = contained != 0;
  return facts;
}

// One pipe instance and the client it serves. Stays put in memory: the system writes into
// `overlapped` and `chunk` while an operation is pending.
struct client_slot {
  // idle: no operation pending; connecting: waits for a client; reading: takes its message;
  // answering: writes the answer; closing: waits for the client to hang up, so that the answer is
  // not thrown away with the connection (DisconnectNamedPipe discards what the client has not
  // read).
  enum class state { idle, connecting, reading, answering, closing };
  unique_handle pipe;
  unique_handle event;
  OVERLAPPED overlapped{};
  state now = state::idle;
  std::string message;
  std::array<char, 16 * 1024> chunk{};
  char reply = 0;
  clock::time_point deadline{};
};

class pipe_instance_channel final : public services::instance_channel {
 public:
  explicit pipe_instance_channel(pipe_channel_options options) : m_options(std::move(options)) {}
  ~pipe_instance_channel() override { stop(); }

  result<role> claim(std::string_view app_id, const std::vector<std::string>& args,
                     std::string_view cwd, launch_handler on_launch) override {
    auto own = facts_of(::GetCurrentProcess());
    if (!own) return own.err();
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session))
      return make_error(system_error("cannot tell this process's session", ::GetLastError()));
    auto names = make_instance_names(app_id, own->user, session);
    if (!names) return names.err();
    m_names = *names;
    auto descriptor = owner_only(own->user);
    if (!descriptor) return descriptor.err();
    m_descriptor = std::move(*descriptor);

    SECURITY_ATTRIBUTES attributes{sizeof attributes, m_descriptor.get(), FALSE};
    unique_handle mutex(::CreateMutexW(&attributes, FALSE, m_names.mutex.c_str()));
    const DWORD created = ::GetLastError();
    if (!mutex) {
      if (created == ERROR_ACCESS_DENIED)
        return make_error("the instance mutex belongs to another account");
      return make_error(system_error("cannot create the instance mutex", created));
    }
    if (created == ERROR_ALREADY_EXISTS) {
      const std::string text = encode_launch(args, cwd);
      if (text.size() > max_launch_message)
        return make_error("the command line is too long to hand over");
      if (auto sent = hand_over_launch(m_names.pipe, text, *own, m_options); !sent)
        return sent.err();
      return role::handed_over;
    }
    m_mutex = std::move(mutex);

    if (auto made = make_receiver(); !made) return made.err();
    m_stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!m_stop) return make_error(system_error("cannot create an event", ::GetLastError()));
    for (auto& slot : m_slots) {
      slot = std::make_unique<client_slot>();
      slot->event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!slot->event) return make_error(system_error("cannot create an event", ::GetLastError()));
    }
    // A program that took the pipe's name first (FILE_FLAG_FIRST_PIPE_INSTANCE fails) must not
    // keep the shell from starting: it starts without its pipe, says so, and takes the name back
    // once it is free. Until then later launches find the other program, refuse it and fail.
    if (auto made = make_pipes(); !made) {
      if (!m_squatted) return made.err();
      say("another program holds the launch pipe " + to_utf8(m_names.pipe) +
          "; later launches cannot reach this instance until it lets go");
    }
    m_on_launch = std::move(on_launch);
    m_listener = std::thread([this] { serve(); });
    return role::primary;
  }

 private:
  // Makes every instance of the pipe, the first with FILE_FLAG_FIRST_PIPE_INSTANCE so that the
  // name cannot be shared with a pipe someone else made. All instances exist from the start: with
  // the maximum reached, nobody, not even a program of this user, can add one of their own.
  result<void> make_pipes() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, m_descriptor.get(), FALSE};
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
      // Duplex: the client reads the running instance's answer.
      const DWORD open_mode =
          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
      unique_handle pipe(::CreateNamedPipeW(
          m_names.pipe.c_str(), open_mode,
          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
          static_cast<DWORD>(m_slots.size()), 16, 64 * 1024, 0, &attributes));
      if (!pipe) {
        const DWORD error = ::GetLastError();
        for (auto& slot : m_slots) slot->pipe.reset();
        m_squatted = i == 0 && (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY);
        return make_error(system_error("cannot create the launch pipe", error));
      }
      // The same, counted: Wine 8 ignores FILE_FLAG_FIRST_PIPE_INSTANCE and joins the instance
      // to a pipe someone else made, but it counts that pipe's instances with ours.
      DWORD instances = 0;
      if (i == 0 && (!::GetNamedPipeHandleStateW(pipe.get(), nullptr, &instances, nullptr, nullptr,
                                                 nullptr, 0) ||
                     instances != 1)) {
        m_squatted = true;
        return make_error("the launch pipe's name is taken");
      }
      m_slots[i]->pipe = std::move(pipe);
    }
    m_squatted = false;
    return {};
  }

  // The launches arrive on a thread of their own and reach the main thread as window messages.
  result<void> make_receiver() {
    m_receiver.reset(create_hidden_window(receiver_class, &pipe_instance_channel::procedure, this));
    if (!m_receiver)
      return make_error(system_error("cannot create the launch receiver", ::GetLastError()));
    return {};
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<pipe_instance_channel>(window, message, l);
    if (message == launch_message_id) {
      std::unique_ptr<launch_message> launch(reinterpret_cast<launch_message*>(l));
      if (self) --self->m_queued;
      if (self && self->m_on_launch)
        // Windows has no launch token: the later launch lets this process take the foreground
        // (AllowSetForegroundWindow) before it hands over.
        self->m_on_launch(std::move(launch->args), std::move(launch->cwd), std::string());
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  // The listener thread: every instance waits for a client and reads it with overlapped I/O, so
  // one client that connects and sends nothing holds one instance until its deadline, never the
  // others.
  void serve() {
    if (m_options.before_serving) m_options.before_serving();
    for (;;) {
      if (!m_slots[0]->pipe) {
        if (::WaitForSingleObject(m_stop.get(), static_cast<DWORD>(reclaim_interval.count())) !=
            WAIT_TIMEOUT)
          break;
        if (!make_pipes()) continue;
        say("the launch pipe is this instance's again");
      }
      for (auto& slot : m_slots)
        if (slot->now == client_slot::state::idle) listen(*slot);

      std::array<HANDLE, max_clients + 1> waits{m_stop.get()};
      clock::time_point next = clock::time_point::max();
      for (std::size_t i = 0; i < m_slots.size(); ++i) {
        waits[i + 1] = m_slots[i]->event.get();
        if (m_slots[i]->now != client_slot::state::idle &&
            m_slots[i]->now != client_slot::state::connecting)
          next = std::min(next, m_slots[i]->deadline);
      }
      const DWORD woke = ::WaitForMultipleObjects(
          static_cast<DWORD>(m_slots.size() + 1), waits.data(), FALSE,
          next == clock::time_point::max() ? INFINITE : milliseconds_until(next));
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
      // The wait names only the first slot whose operation ended: every slot that is done is
      // taken now, so that clients keeping the first ones busy cannot starve the others.
      for (auto& slot : m_slots)
        if (slot->now != client_slot::state::idle &&
            ::WaitForSingleObject(slot->event.get(), 0) == WAIT_OBJECT_0)
          completed(*slot);
      // Deadlines are checked after every wake, so clients that keep others busy cannot put off
      // a silent one's end.
      for (auto& slot : m_slots) {
        if (slot->now == client_slot::state::idle || slot->now == client_slot::state::connecting ||
            clock::now() < slot->deadline)
          continue;
        if (slot->now == client_slot::state::reading)
          say("a later launch sent no complete message within " +
              std::to_string(m_options.deadline.count()) + " ms; dropped it");
        // Past the answer the launch is taken already: a client that does not hang up is let go.
        cancel(*slot);
        again(*slot);
      }
    }
    for (auto& slot : m_slots) cancel(*slot);
  }

  void start(client_slot& slot) {
    ::ResetEvent(slot.event.get());
    slot.overlapped = OVERLAPPED{};
    slot.overlapped.hEvent = slot.event.get();
  }

  void listen(client_slot& slot) {
    if (!slot.pipe) return;
    start(slot);
    if (::ConnectNamedPipe(slot.pipe.get(), &slot.overlapped)) return connected(slot);
    switch (::GetLastError()) {
      case ERROR_IO_PENDING:
        slot.now = client_slot::state::connecting;
        return;
      case ERROR_PIPE_CONNECTED:  // the client came between the instance and this call
      // The client came, wrote and hung up before this call: a later launch does that when this
      // thread starts late on a loaded machine. What it wrote waits in the pipe, whole.
      case ERROR_NO_DATA:
        return connected(slot);
      default:
        ::DisconnectNamedPipe(slot.pipe.get());
        slot.now = client_slot::state::idle;
        return;
    }
  }

  void connected(client_slot& slot) {
    slot.now = client_slot::state::reading;
    slot.message.clear();
    slot.deadline = clock::now() + m_options.deadline;
    read(slot);
  }

  // Reads until the message is complete or an operation is pending.
  void read(client_slot& slot) {
    for (;;) {
      start(slot);
      const BOOL ok = ::ReadFile(slot.pipe.get(), slot.chunk.data(),
                                 static_cast<DWORD>(slot.chunk.size()), nullptr, &slot.overlapped);
      DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
      if (error == ERROR_IO_PENDING) return;
      DWORD n = 0;
      // Done at once, in full or in part: the overlapped result says how much.
      if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA)
        error = ::GetOverlappedResult(slot.pipe.get(), &slot.overlapped, &n, FALSE)
                    ? ERROR_SUCCESS
                    : ::GetLastError();
      if (!took(slot, n, error)) return;
    }
  }

  void completed(client_slot& slot) {
    DWORD n = 0;
    const BOOL ok = ::GetOverlappedResult(slot.pipe.get(), &slot.overlapped, &n, FALSE);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    switch (slot.now) {
      case client_slot::state::connecting:
        if (ok) return connected(slot);
        return again(slot);
      case client_slot::state::reading:
        if (took(slot, n, error)) read(slot);
        return;
      case client_slot::state::answering:
        if (ok) return hang_up_wait(slot);
        return again(slot);
      case client_slot::state::closing:
        return again(slot);  // the client hung up (or sent more, which nobody asked for)
      case client_slot::state::idle:
        return;
    }
  }

  // Takes one read's result; true when more of the message is to be read.
  bool took(client_slot& slot, DWORD n, DWORD error) {
    if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
      again(slot);  // the client left without a whole message
      return false;
    }
    if (slot.message.size() + n > max_launch_message) {
      say("a later launch's message is over " + std::to_string(max_launch_message) +
          " bytes; dropped it");
      reply(slot, launch_answer::refused);
      return false;
    }
    slot.message.append(slot.chunk.data(), n);
    if (error == ERROR_MORE_DATA) return true;
    reply(slot, deliver(slot.message));
    return false;
  }

  // Queues the launch for the main thread; the answer says whether it is queued.
  launch_answer deliver(std::string_view message) {
    auto launch = decode_launch(message);
    if (!launch) {
      say("a later launch's message is malformed; dropped it");
      return launch_answer::refused;
    }
    const std::vector<std::string_view> views(launch->args.begin(), launch->args.end());
    auto kept = services::bound_hand_over({views, launch->cwd, {}});
    if (!kept.dropped.empty()) {
      const auto line = services::describe_dropped(kept.dropped);
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    }
    if (m_queued.load() >= m_options.max_queued) return launch_answer::busy;
    auto posted =
        std::make_unique<launch_message>(launch_message{std::move(kept.args), std::move(kept.cwd)});
    ++m_queued;
    if (!::PostMessageW(m_receiver.get(), launch_message_id, 0,
                        reinterpret_cast<LPARAM>(posted.get()))) {
      --m_queued;
      return launch_answer::busy;  // the thread's queue is full
    }
    posted.release();  // the receiver's procedure owns it now
    return launch_answer::taken;
  }

  // Sends the answer, then waits for the client to hang up.
  void reply(client_slot& slot, launch_answer a) {
    slot.message.clear();
    slot.message.shrink_to_fit();
    slot.now = client_slot::state::answering;
    slot.reply = static_cast<char>(a);
    slot.deadline = clock::now() + m_options.deadline;  // time for the client to hang up
    start(slot);
    if (::WriteFile(slot.pipe.get(), &slot.reply, 1, nullptr, &slot.overlapped))
      return hang_up_wait(slot);
    if (::GetLastError() != ERROR_IO_PENDING) again(slot);  // the client has gone already
  }

  void hang_up_wait(client_slot& slot) {
    slot.now = client_slot::state::closing;
    start(slot);
    if (!::ReadFile(slot.pipe.get(), slot.chunk.data(), static_cast<DWORD>(slot.chunk.size()),
                    nullptr, &slot.overlapped) &&
        ::GetLastError() == ERROR_IO_PENDING)
      return;
    again(slot);
  }

  // Ends the client's connection and waits for the next one.
  void again(client_slot& slot) {
    ::DisconnectNamedPipe(slot.pipe.get());
    slot.message.clear();
    slot.message.shrink_to_fit();
    slot.now = client_slot::state::idle;
    listen(slot);
  }

  // Cancels what is pending and waits until the system is done with the slot's buffers.
  static void cancel(client_slot& slot) {
    if (slot.now == client_slot::state::idle || !slot.pipe) return;
    DWORD n = 0;
    if (::CancelIoEx(slot.pipe.get(), &slot.overlapped) || ::GetLastError() != ERROR_NOT_FOUND)
      ::GetOverlappedResult(slot.pipe.get(), &slot.overlapped, &n, TRUE);
    slot.now = client_slot::state::idle;
  }

  void stop() {
    if (m_listener.joinable()) {
      ::SetEvent(m_stop.get());
      m_listener.join();
    }
    // Launches posted but not yet dispatched own their message.
    MSG message;
    while (m_receiver && ::PeekMessageW(&message, m_receiver.get(), launch_message_id,
                                        launch_message_id, PM_REMOVE))
      std::unique_ptr<launch_message>(reinterpret_cast<launch_message*>(message.lParam));
  }

  pipe_channel_options m_options;
  instance_names m_names;
  local_ptr<void> m_descriptor;
  unique_handle m_mutex;
  unique_window m_receiver;
  unique_handle m_stop;
  // Touched by claim() before the listener starts, then by the listener alone.
  std::array<std::unique_ptr<client_slot>, max_clients> m_slots;
  bool m_squatted = false;
  // Launches posted to the main thread and not yet taken there.
  std::atomic<std::size_t> m_queued{0};
  launch_handler m_on_launch;
  std::thread m_listener;
};

}  // namespace

result<token_facts> token_of_process(unsigned long pid) {
  unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return make_error(system_error("cannot open the process", ::GetLastError()));
  return facts_of(process.get());
}

std::unique_ptr<services::instance_channel> make_pipe_instance_channel(
    pipe_channel_options options) {
  return std::make_unique<pipe_instance_channel>(std::move(options));
}

std::unique_ptr<services::instance_channel> make_pipe_instance_channel() {
  return make_pipe_instance_channel(pipe_channel_options{});
}

}  // namespace mirel::win32
