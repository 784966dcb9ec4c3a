// Notifications as the notification area's balloons: the fallback where toasts are unavailable.
// The icon a balloon needs stays in the notification area only while a balloon is shown, as the
// shell has no icon there otherwise.
#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>

#include "platform/win32/hidden_window.hpp"
#include "platform/win32/loop_tasks.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"

namespace mirel::win32 {

namespace {

constexpr UINT tray_message = WM_APP + 4;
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
  // The notification area posts its events to a hidden top-level window; completions come
  // through the loop.
  explicit balloon_notifier(toolkit::event_loop& loop) : m_tasks(loop) {
    m_window.reset(
        create_hidden_window(window_class, &balloon_notifier::procedure, this, nullptr, L"mirel"));
  }
  ~balloon_notifier() override {
    remove_icon();
    m_window.reset();  // before the members its procedure reaches
  }
  balloon_notifier(const balloon_notifier&) = delete;
  balloon_notifier& operator=(const balloon_notifier&) = delete;

  // notifier:
  void show(services::notification_id id, const services::notification_sender& sender,
            services::notification_content content, done_callback done) override {
    auto shown = show_balloon(id, sender, content);
    m_tasks.post(
        [done = std::move(done), shown = std::move(shown)]() mutable { done(std::move(shown)); });
  }

  void close(services::notification_id id, done_callback done) override {
    if (m_added && m_current && id == *m_current) {
      remove_icon();  // the balloon goes with it
      m_current.reset();
      m_tasks.post([this, id] { report_closed(id); });
    }
    m_tasks.post([done = std::move(done)]() mutable { done({}); });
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

  // One balloon at a time: a new one takes the place of the one shown.
  result<void> show_balloon(services::notification_id id,
                            const services::notification_sender& sender,
                            const services::notification_content& content) {
    if (!m_window) return make_error("the notification window could not be created");
    if (!m_added) {
      NOTIFYICONDATAW data = base_data();
      data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
      data.uCallbackMessage = tray_message;
      data.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_group));
      if (!data.hIcon) data.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
      copy_field(data.szTip, to_wide(sender.app_name));
      if (!::Shell_NotifyIconW(NIM_ADD, &data))
        return make_error("the notification area refused the icon");
      data.uVersion = NOTIFYICON_VERSION_4;
      ::Shell_NotifyIconW(NIM_SETVERSION, &data);
      m_added = true;
    }
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
    copy_field(data.szInfoTitle, to_wide(content.title));
    // A balloon without text is no balloon: the title stands in for an empty body.
    copy_field(data.szInfo, to_wide(content.body.empty() ? content.title : content.body));
    if (data.szInfo[0] == L'\0') copy_field(data.szInfo, L" ");
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data))
      return make_error("the notification area refused the balloon");
    m_current = id;
    return {};
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<balloon_notifier>(window, message, l);
    if (self && message == tray_message) {
      const UINT event = LOWORD(l);
      if ((event == NIN_BALLOONHIDE || event == NIN_BALLOONTIMEOUT ||
           event == NIN_BALLOONUSERCLICK) &&
          self->m_current) {
        const auto closed = *self->m_current;
        self->m_current.reset();
        self->remove_icon();
        self->report_closed(closed);
      }
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  loop_tasks m_tasks;
  unique_window m_window;
  bool m_added = false;
  std::optional<services::notification_id> m_current;  // the balloon shown
};

}  // namespace

std::unique_ptr<services::notifier> make_balloon_notifier(toolkit::event_loop& loop) {
  return std::make_unique<balloon_notifier>(loop);
}

}  // namespace mirel::win32
