// The later launch's side of the instance channel: the hand-over of its command line to the
// running instance, over the launch pipe and only to a server of this launch's own account.
#include "platform/win32/pipe_hand_over.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

using clock = std::chrono::steady_clock;

// What a later launch ends with when its command line did not reach the running instance.
error not_handed_over(std::string reason) {
  return make_error(std::move(reason), error_kind::not_handed_over);
}

std::optional<std::string> refusal(pipe_server_verdict verdict, ULONG server) {
  const std::string who = " (process " + std::to_string(server) + "); nothing was handed over";
  switch (verdict) {
    case pipe_server_verdict::trusted:
      return std::nullopt;
    case pipe_server_verdict::another_account:
      return "the launch pipe is served by a program of another account" + who;
    case pipe_server_verdict::lower_integrity:
      return "the launch pipe is served by a program at a lower integrity level than this "
             "launch" +
             who;
    case pipe_server_verdict::app_container:
      return "the launch pipe is served by a program in an AppContainer" + who;
  }
  return "the launch pipe's server cannot be judged" + who;
}

// Writes the launch and reads the answer, both within the wait. The read is asked for first,
// so that the answer lands in it the moment the running instance writes it, however late this
// process runs again: an answer left in the pipe would go when the instance hangs up, and this
// launch would then try again with a launch already taken.
result<launch_answer> exchange(HANDLE pipe, const std::string& text, clock::time_point give_up) {
  struct operation {
    unique_handle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    bool pending = false;
  };
  operation reading, writing;
  if (!reading.event || !writing.event)
    return make_error(system_error("cannot create an event", ::GetLastError()));
  reading.overlapped.hEvent = reading.event.get();
  writing.overlapped.hEvent = writing.event.get();
  char reply = 0;
  DWORD n = 0;
  // Started, or finished at once; false when it failed at once.
  const auto begun = [](BOOL ok, operation& op) {
    op.pending = ok || ::GetLastError() == ERROR_IO_PENDING;
    return op.pending;
  };
  // Waits for `op` within the wait; the error code it ended with, or nothing when time ran out.
  const auto outcome = [&](operation& op, DWORD& done) -> std::optional<DWORD> {
    if (::WaitForSingleObject(op.event.get(), milliseconds_until(give_up)) != WAIT_OBJECT_0)
      return std::nullopt;
    op.pending = false;
    return ::GetOverlappedResult(pipe, &op.overlapped, &done, FALSE) ? DWORD{ERROR_SUCCESS}
                                                                     : ::GetLastError();
  };
  // Nothing of this frame may stay with the system once this returns.
  const auto settle = [&] {
    for (auto* op : {&reading, &writing})
      if (op->pending) {
        ::CancelIoEx(pipe, &op->overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(pipe, &op->overlapped, &ignored, TRUE);
        op->pending = false;
      }
  };
  if (!begun(::ReadFile(pipe, &reply, 1, nullptr, &reading.overlapped), reading))
    return launch_answer::none;
  if (!begun(::WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), nullptr,
                         &writing.overlapped),
             writing)) {
    settle();
    return launch_answer::none;  // it hung up first; nothing was taken
  }
  DWORD written = 0;
  const auto wrote = outcome(writing, written);
  if (!wrote) {
    settle();
    return make_error("the running instance does not take the launch");
  }
  if (*wrote != ERROR_SUCCESS || written != text.size()) {
    settle();
    return launch_answer::none;
  }
  const auto read = outcome(reading, n);
  if (!read) {
    settle();
    return make_error("the running instance does not say whether it took the launch");
  }
  if (*read != ERROR_SUCCESS || n != 1) return launch_answer::none;
  return static_cast<launch_answer>(reply);
}

}  // namespace

result<void> hand_over_launch(const std::wstring& pipe_name, const std::string& text,
                              const token_facts& self, const pipe_channel_options& options) {
  const auto give_up = clock::now() + options.wait;
  std::string last = "the running instance does not answer";
  for (;;) {
    const DWORD left = milliseconds_until(give_up);
    if (left == 0) return not_handed_over(last);
    // SECURITY_IDENTIFICATION: whoever serves the pipe may learn who connected, never act as
    // this user.
    unique_handle pipe(::CreateFileW(
        pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (!pipe) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_PIPE_BUSY) {
        last = "every connection of the running instance stays busy";
        ::WaitNamedPipeW(pipe_name.c_str(), std::min<DWORD>(left, 500));
      } else if (error == ERROR_FILE_NOT_FOUND) {
        // The primary holds the mutex but has no pipe yet, or is taking its name back.
        last = "the running instance has no launch pipe";
        ::Sleep(std::min<DWORD>(left, 50));
      } else {
        return not_handed_over(system_error("cannot reach the running instance", error));
      }
      continue;
    }
    ULONG server = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server))
      return not_handed_over(
          system_error("cannot tell who serves the launch pipe", ::GetLastError()));
    const auto facts = options.server_token(server);
    if (!facts)
      return not_handed_over("cannot tell who serves the launch pipe (process " +
                             std::to_string(server) + "): " + facts.err().message);
    if (auto refused = refusal(judge_pipe_server(*facts, self), server))
      return not_handed_over(*refused);
    // The running instance may take the foreground when it shows the link's page.
    ::AllowSetForegroundWindow(server);
    // Once connected, the launch gives the instance as long as the instance gives it, whatever
    // is left of the wait: an answer given up on could still be "taken", and this launch would
    // then report a link as lost that arrives.
    auto answered = exchange(pipe.get(), text, std::max(give_up, clock::now() + options.deadline));
    if (!answered) return not_handed_over(answered.err().message);
    switch (*answered) {
      case launch_answer::taken:
        return {};
      case launch_answer::refused:
        return not_handed_over("the running instance refused the launch message");
      case launch_answer::busy:
        last = "the running instance has too many launches waiting";
        break;
      case launch_answer::none:
      default:  // an answer this launch does not know: nothing it can rely on
        last = "the running instance hung up without taking the launch";
        break;
    }
    pipe.reset();
    ::Sleep(std::min<DWORD>(milliseconds_until(give_up), 100));
  }
}

}  // namespace mirel::win32
