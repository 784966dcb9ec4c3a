// The Windows instance channel's limits and the few choices a test may change.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "services/single_instance/instance_channel.hpp"

namespace mirel::win32 {

// How long a connected client may take to deliver its whole launch before the running instance
// drops it. A real later launch checks the server and writes its message at once, a local copy
// of at most a few hundred KiB that takes milliseconds; 3 s still lets a launch that a loaded
// machine deschedules finish, and keeps what a silent or stuck client costs short.
inline constexpr std::chrono::milliseconds client_deadline{3000};
// Pipe instances, so clients served at once. Real launches rarely overlap (several links opened
// together); one silent client leaves the others free, and a client that finds all of them busy
// waits at most one client_deadline for its turn.
inline constexpr std::size_t max_clients = 4;
// How long a later launch keeps trying to reach the running instance: past client_deadline, so a
// launch queued behind a full set of silent clients still gets its turn, and past the moment
// between a primary's mutex and its pipe.
inline constexpr std::chrono::milliseconds hand_over_wait{10000};
// How often a primary whose pipe name another program holds tries to take the name back.
inline constexpr std::chrono::milliseconds reclaim_interval{1000};

// The SID, as text, of the account that runs process `pid` (its token's user).
result<std::string> user_of_process(unsigned long pid);

struct pipe_channel_options {
  std::chrono::milliseconds deadline = client_deadline;
  // Who runs the process that serves the pipe. Tests stand in for a second account with it, which
  // Wine cannot create: every Wine process runs as the one user.
  std::function<result<std::string>(unsigned long pid)> server_user = user_of_process;
};

std::unique_ptr<services::instance_channel> make_pipe_instance_channel(
    pipe_channel_options options);

}  // namespace mirel::win32
