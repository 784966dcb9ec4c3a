// Notifications as the notification area's balloons: the fallback where toasts are unavailable.
// The icon a balloon needs stays in the notification area only while a balloon is shown, as the
// shell has no icon there otherwise.
#include <windows.h>

#include <shellapi.h>

#include <deque>
#include <functional>
#include <memory>

#include "platform/win32/hidden_window.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {

namespace {

constexpr UINT tray_message = WM_APP + 4;
constexpr UINT run_later_message = WM_APP + 5;
constexpr UINT icon_id = 1;
constexpr wchar_t window_class[] = L"mirel.notifier";
constexpr int icon_group = 32512;

// Copies at most N-1 characters and ends the copy, as the fixed fields of NOTIFYICONDATAW want.
template <std::size_t N>
void copy_field(wchar_t (&field)[N], std::wstring_view text) {
  const std::size_t n = text.size() < N ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = L'\0';
}

class balloon_notifier final : public services::notifier {
 public:
  // The notification area posts its events to a hidden top-level window.
  balloon_notifier() {
    m_window.reset(
        create_hidden_window(window_class, &balloon_notifier::procedure, this, nullptr, L"mirel"));
  }
  ~balloon_notifier() override {
    remove_icon();
    m_window.reset();  // before the members its procedure reaches
  }
  balloon_notifier(const balloon_notifier&) = delete;
  balloon_notifier& operator=(const balloon_notifier&) = delete;

 protected:
  void query_capabilities(capabilities_callback done) override {
    // Balloon text is plain text: nothing to escape.
    later([done = std::move(done)] { done(std::vector<std::string>{}); });
  }

  void send_notify(const services::notify_call& call, shown_callback done) override {
    auto shown = show(call);
    later([done = std::move(done), shown = std::move(shown)]() mutable { done(std::move(shown)); });
  }

  void send_close(std::uint32_t server_id, done_callback done) override {
    if (m_added && server_id == m_current) {
      remove_icon();  // the balloon goes with it
      m_current = 0;
      later([this, server_id] { report_closed(server_id); });
    }
    later([done = std::move(done)] { done(result<void>{}); });
  }

 private:
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_window.get();
    data.uID = icon_id;
    return data;
  }

  void remove_icon() {
    if (!m_added) return;
    NOTIFYICONDATAW data = base_data();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    m_added = false;
  }

  result<std::uint32_t> show(const services::notify_call& call) {
    if (!m_window) return make_error("the notification window could not be created");
    if (!m_added) {
      NOTIFYICONDATAW data = base_data();
      data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
      data.uCallbackMessage = tray_message;
      data.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_group));
      if (!data.hIcon) data.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
      copy_field(data.szTip, to_wide(call.app_name));
      if (!::Shell_NotifyIconW(NIM_ADD, &data))
        return make_error("the notification area refused the icon");
      data.uVersion = NOTIFYICON_VERSION_4;
      ::Shell_NotifyIconW(NIM_SETVERSION, &data);
      m_added = true;
    }
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
    copy_field(data.szInfoTitle, to_wide(call.summary));
    // A balloon without text is no balloon: the title stands in for an empty body.
    copy_field(data.szInfo, to_wide(call.body.empty() ? call.summary : call.body));
    if (data.szInfo[0] == L'\0') copy_field(data.szInfo, L" ");
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data))
      return make_error("the notification area refused the balloon");
    m_current = ++m_last;
    return m_current;
  }

  void later(std::function<void()> task) {
    m_later.push_back(std::move(task));
    ::PostMessageW(m_window.get(), run_later_message, 0, 0);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<balloon_notifier>(window, message, l);
    if (self && message == run_later_message && !self->m_later.empty()) {
      auto task = std::move(self->m_later.front());
      self->m_later.pop_front();
      task();
      return 0;
    }
    if (self && message == tray_message) {
      const UINT event = LOWORD(l);
      if ((event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT ||
           event == NIN_BALLOONUSERCLICK) &&
          self->m_current) {
        const auto closed = self->m_current;
        self->m_current = 0;
        self->remove_icon();
        self->report_closed(closed);
      }
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  unique_window m_window;
  bool m_added = false;
  std::uint32_t m_last = 0, m_current = 0;
  std::deque<std::function<void()>> m_later;
};

}  // namespace

std::unique_ptr<services::notifier> make_balloon_notifier() {
  return std::make_unique<balloon_notifier>();
}

}  // namespace mirel::win32
