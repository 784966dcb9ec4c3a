// The main thread's event loop: the Win32 message loop of the thread that runs it. Tasks from any
// thread travel through a message-only window, so they also run while a modal loop (moving or
// sizing a window) pumps messages instead of this one.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/win32/hidden_window.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {

using toolkit::event_loop;

namespace {

constexpr UINT run_tasks_message = WM_APP + 1;
constexpr UINT quit_message = WM_APP + 2;
constexpr wchar_t window_class[] = L"mirel.event_loop";

class win32_event_loop final : public event_loop {
 public:
  win32_event_loop() {
    m_window.reset(create_hidden_window(window_class, &win32_event_loop::procedure, this));
  }
  ~win32_event_loop() override {
    m_window.reset();  // first: its procedure reaches the members below
  }
  win32_event_loop(const win32_event_loop&) = delete;
  win32_event_loop& operator=(const win32_event_loop&) = delete;

  bool usable() const noexcept { return static_cast<bool>(m_window); }

  void run(std::function<void()> ready) override {
    dispatch(std::move(ready));
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  void quit() override { ::PostMessageW(m_window.get(), quit_message, 0, 0); }

  void dispatch(std::function<void()> task) override {
    {
      const std::lock_guard lock(m_mutex);
      m_tasks.push_back(std::move(task));
    }
    ::PostMessageW(m_window.get(), run_tasks_message, 0, 0);
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<win32_event_loop>(window, message, l);
    if (self && message == run_tasks_message) {
      self->run_one();
      return 0;
    }
    if (message == quit_message) {
      ::PostQuitMessage(0);
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  // One task per posted message, in dispatch order.
  void run_one() {
    std::function<void()> task;
    {
      const std::lock_guard lock(m_mutex);
      if (m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    }
    if (task) task();
  }

  unique_window m_window;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace

std::unique_ptr<toolkit::event_loop> make_win32_event_loop() {
  auto loop = std::make_unique<win32_event_loop>();
  if (!loop->usable()) return nullptr;
  return loop;
}

}  // namespace mirel::win32
