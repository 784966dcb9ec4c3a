// The later launch's side of the instance channel, and what both sides of the launch pipe share.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "common/result.hpp"
#include "platform/win32/pipe_instance_channel.hpp"
#include "platform/win32/rules.hpp"

namespace mirel::win32 {

// The running instance's one-byte answer to a whole launch message. A client that reads none
// (the connection ended first) knows its launch was not taken.
enum class launch_answer : char {
  none = 0,       // what a client makes of a connection that ended without an answer
  taken = 'T',    // queued for the main thread, which will run it
  busy = 'B',     // the main thread has too many launches waiting: try again shortly
  refused = 'R',  // malformed or too large: trying again changes nothing
};

// What is left of a wait that ends at `when`, for a system call's timeout; 0 once it is over.
inline DWORD milliseconds_until(std::chrono::steady_clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      when - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
}

// Hands `message` (encode_launch's) to the instance serving the pipe `pipe_name`: finds the pipe,
// makes sure a process of this account (`self`), at this launch's integrity level or above and
// outside any AppContainer, serves it, and only then writes. A pipe of the same name served by
// anyone else gets nothing. It ends once the running instance has answered that it took the
// launch; a busy instance is asked again until `options.wait` is over. Fails with
// error_kind::not_handed_over, saying why, when the launch was not taken.
result<void> hand_over_launch(const std::wstring& pipe_name, const std::string& message,
                              const token_facts& self, const pipe_channel_options& options);

}  // namespace mirel::win32
