// The question every download passes before WebKit writes a byte: which file to write. The window
// module asks it with its toolkit's dialog; the download glue only waits for the answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace mirel::webkit {

// Main thread only; one question at a time.
class save_dialog {
 public:
  // The chosen file, as the module's WebKit takes a download's destination (a file URI for
  // WebKitGTK 4.1), or nothing when the user cancelled (closing the dialog cancels).
  using answer = std::function<void(std::optional<std::string> destination)>;

  save_dialog() = default;
  virtual ~save_dialog() = default;
  save_dialog(const save_dialog&) = delete;
  save_dialog& operator=(const save_dialog&) = delete;

  // Asks for a file to save a download in, starting from `proposed_name` in the user's download
  // folder, and asking before an existing file is chosen, so that replacing it is the user's
  // word. `on_answer` is called once, later, from the main loop, unless withdraw() comes first.
  virtual void ask(const std::string& proposed_name, answer on_answer) = 0;
  // Takes the open question back, if any: its answer never comes.
  virtual void withdraw() = 0;
};

}  // namespace mirel::webkit
