// Which of a page's modal dialogs (alert, confirm, prompt, beforeunload, print) a window shows: a
// page must not be able to keep the window under dialogs, while the app's own still work.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "toolkit/refusal.hpp"

namespace mirel::toolkit {

enum class dialog_verdict {
  show,
  refuse_frame,   // a nested frame of another origin asked
  refuse_busy,    // another dialog of the window is showing
  refuse_paused,  // too many came with no press between them: none for a while
};

// Why a dialog was refused, for the one stderr line every backend writes:
// "mirel: dialog refused (<reason>)". Empty for show.
std::string_view refusal_reason(dialog_verdict verdict) noexcept;

// Writes that line for a refused `thing`: a script dialog, or a print request, which the same
// bound holds.
void report_refusal(dialog_verdict verdict, refused_thing thing = refused_thing::dialog);

// Who asked for a dialog, as far as the backend can tell.
enum class dialog_asker {
  top_level,           // the window's own document, or a frame of its origin
  other_origin_frame,  // a nested frame of another origin
  unknown,             // the webview does not say
};

// The document that asked, by its address, against the window's top-level document: another
// origin is a nested frame's (a top-level document asks with its own address).
dialog_asker dialog_asker_of(std::string_view asking_document, std::string_view top_document);

// Main thread only; one per window.
class dialog_bound {
 public:
  using clock = std::chrono::steady_clock;
  using now_function = std::function<clock::time_point()>;

  // This many dialogs within `run_span` with no press to the window between them, and the next
  // ones are refused for `pause`, or until the user presses a button or key in the window.
  static constexpr std::size_t unprompted_limit = 3;
  static constexpr std::chrono::seconds run_span{20};
  static constexpr std::chrono::seconds pause{30};

  explicit dialog_bound(now_function now = &clock::now);

  // A dialog is asked for; `last_press` is the window's (input_tracker::last_press). On show,
  // the caller shows it and calls closed() once it is gone.
  dialog_verdict admit(dialog_asker asker, std::uint64_t last_press);
  void closed() noexcept { m_showing = false; }
  bool showing() const noexcept { return m_showing; }

 private:
  now_function m_now;
  bool m_showing = false;
  std::uint64_t m_press = 0;              // the last press seen when a dialog was asked for
  std::deque<clock::time_point> m_shown;  // since that press, within run_span
  std::optional<clock::time_point> m_paused_until;
};

}  // namespace mirel::toolkit
