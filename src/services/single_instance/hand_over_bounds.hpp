// Bounds on what a later launch hands to the running instance. Any program of the user can send a
// hand-over, so the running instance takes only what a real launch could carry.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::services {

// Each limit lies beyond anything a real launch can carry, so only a forged hand-over meets one.
//
// Activation token (Wayland's XDG_ACTIVATION_TOKEN, or X11's DESKTOP_STARTUP_ID, which travels in
// the same field): compositors hand out tokens of 32 to 40 characters, and a startup id is
// "<launcher>-<pid>-<host>-<program>-<n>_TIME<time>", a few hundred bytes even with 255-byte
// names. 1 KiB also stays far below the 4 KiB Wayland message that carries it on: a longer token
// breaks the compositor connection, and GTK then ends the process.
inline constexpr std::size_t max_activation_token = 1024;
// One argument: Linux refuses to start a program with a longer one (MAX_ARG_STRLEN is 128 KiB
// with the terminating NUL), and a whole Windows command line is 32767 UTF-16 units, at most
// 96 KiB of UTF-8.
inline constexpr std::size_t max_argument = 128 * 1024 - 1;
// All arguments together: Linux gives a new program's arguments and environment at most 6 MiB.
inline constexpr std::size_t max_argument_bytes = 6 * 1024 * 1024;
// The argument count, program path included. The shell acts only on a launch with one argument
// after the program path, so dropping a longer list changes nothing it does; 1024 leaves room
// for anything a file manager might pass.
inline constexpr std::size_t max_arguments = 1024;
// The working directory: Linux reports none longer than PATH_MAX (4096 with its NUL), Windows
// none longer than MAX_PATH (260 UTF-16 units) for a program that does not opt into long paths.
inline constexpr std::size_t max_working_directory = 4095;

// A hand-over as received, viewing the receiver's buffers. Nothing here is trusted yet.
struct hand_over_view {
  std::span<const std::string_view> args;  // program path first
  std::string_view cwd;
  std::string_view activation_token;  // empty when the launch had none
};

enum class hand_over_field { arguments, working_directory, activation_token };
// too_many: more arguments than max_arguments; too_long: one value past its limit; too_much: the
// arguments past max_argument_bytes together; not_utf8: not plain UTF-8 (is_plain_utf8).
enum class drop_reason { too_many, too_long, too_much, not_utf8 };

// One field taken out, and why. The arguments go as one: without one of them the others would
// change meaning (a link beside a dropped argument would become a lone link).
struct dropped_field {
  hand_over_field field;
  drop_reason reason;
  std::size_t size;   // bytes, the argument count for too_many, 0 for not_utf8
  std::size_t index;  // for the arguments: the first one at fault
  bool operator==(const dropped_field&) const = default;
};

// What survives: each field as it came, or empty when it was dropped.
struct bounded_hand_over {
  std::vector<std::string> args;
  std::string cwd;
  std::string activation_token;
  std::vector<dropped_field> dropped;  // in field order; empty when everything was kept
};

// Checks every field against its limit and keeps it only when it is within the limit and valid
// UTF-8 without a NUL (no real argument, directory or token holds one). Copies only what survives.
bounded_hand_over bound_hand_over(const hand_over_view& received);

// The one line for the standard error stream that says what was dropped (no newline): sizes and
// reasons only, never the sender's bytes. Empty when nothing was dropped.
std::string describe_dropped(std::span<const dropped_field> dropped);

// The one line for the standard error stream (no newline) with which a later launch ends when the
// running instance did not take it: the link it carries, if any, went nowhere. `reason` says why.
std::string describe_not_delivered(std::string_view reason);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF) without a NUL.
bool is_plain_utf8(std::string_view text);

}  // namespace mirel::services
