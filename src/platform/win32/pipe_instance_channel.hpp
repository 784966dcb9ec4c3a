// The Windows instance channel's limits and the few choices a test may change.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "platform/win32/rules.hpp"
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
// Launches queued for the main thread that it has not taken yet. A main thread that does not get
// round to them (stuck, or flooded by a program of the user) makes later launches wait and then
// fail, saying so, rather than queue without end; a few links opened at once stay far below.
inline constexpr std::size_t max_queued_launches = 32;
// How long a later launch keeps trying to reach the running instance and to have it take the
// launch: past client_deadline, so a launch queued behind a full set of silent clients still gets
// its turn, and past the moment between a primary's mutex and its pipe.
inline constexpr std::chrono::milliseconds hand_over_wait{10000};
// How often a primary whose pipe name another program holds tries to take the name back.
inline constexpr std::chrono::milliseconds reclaim_interval{1000};

// The account, integrity level and AppContainer state of process `pid`, from its token.
result<token_facts> token_of_process(unsigned long pid);

struct pipe_channel_options {
  // As primary: how long a client has for its message. As a later launch: how long it waits for
  // the answer once connected, even past `wait`.
  std::chrono::milliseconds deadline = client_deadline;
  std::chrono::milliseconds wait = hand_over_wait;  // as a later launch
  std::size_t max_queued = max_queued_launches;     // as primary
  // What the token of the process that serves the pipe says. Tests stand in for a second account,
  // a lower integrity level or an AppContainer with it, which Wine cannot make: every Wine process
  // runs as the one user, at high integrity, outside any container.
  std::function<result<token_facts>(unsigned long pid)> server_token = token_of_process;
  // Runs on the listener thread before it first waits for a client. Tests hold it there to play
  // a primary whose listener a loaded machine starts late.
  std::function<void()> before_serving;
};

std::unique_ptr<services::instance_channel> make_pipe_instance_channel(
    pipe_channel_options options);

}  // namespace mirel::win32
