// Notifications as Windows toasts, through the Windows Runtime's ABI: the toast manager makes a
// notifier for the application's AppUserModelID, each notification is an XML document turned into
// a toast, tagged with its id so that showing the same id again replaces it in place.
#include "platform/win32/toast_notifier.hpp"

#include <windows.h>

#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <map>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/markup.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/hidden_window.hpp"
#include "platform/win32/loop_tasks.hpp"
#include "platform/win32/toast_abi.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

constexpr UINT toast_gone_message = WM_APP + 7;  // WPARAM: the id of a toast the user took away
constexpr wchar_t window_class[] = L"mirel.toasts";
// All of this application's toasts share one group; the tag tells them apart.
constexpr wchar_t toast_group[] = L"notifications";

void delete_string(HSTRING text) noexcept { ::WindowsDeleteString(text); }

// An owned HSTRING; empty when it could not be made.
class hstring {
 public:
  explicit hstring(std::wstring_view text) {
    HSTRING made = nullptr;
    if (SUCCEEDED(::WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &made)))
      m_h.reset(made);
  }
  HSTRING get() const noexcept { return m_h.get(); }

 private:
  handle<std::remove_pointer_t<HSTRING>, delete_string> m_h;
};

template <class I>
com_ptr<I> query(IUnknown* from) {
  com_ptr<I> out;
  if (from) from->QueryInterface(I::iid, reinterpret_cast<void**>(out.out()));
  return out;
}

template <class I>
com_ptr<I> activation_factory(const wchar_t* class_name) {
  com_ptr<I> factory;
  const hstring name(class_name);
  if (FAILED(::RoGetActivationFactory(name.get(), I::iid, reinterpret_cast<void**>(factory.out()))))
    return {};
  return factory;
}

std::string hresult_text(std::string_view what, HRESULT hr) {
  return system_error(what, static_cast<DWORD>(hr));
}

// Control characters other than tab and line breaks cannot appear in an XML document at all, not
// even escaped; the rest is escaped as text.
std::wstring xml_text(std::string_view text) {
  std::wstring out;
  for (const wchar_t c : to_wide(escape_markup(text, markup_place::text)))
    if (c >= 0x20 || c == L'\t' || c == L'\n' || c == L'\r')
      if (c != 0xFFFE && c != 0xFFFF) out += c;
  return out;
}

// The toast's XML: a generic binding with the title and, when not empty, the body as plain text
// (escaped, and without the control characters XML cannot hold).
std::wstring toast_xml(std::string_view title, std::string_view body) {
  std::wstring xml = L"<toast><visual><binding template=\"ToastGeneric\"><text>";
  xml += xml_text(title);
  xml += L"</text>";
  if (!body.empty()) xml += L"<text>" + xml_text(body) + L"</text>";
  xml += L"</binding></visual></toast>";
  return xml;
}

// Toast events come on a thread of the system's: the handler only posts the toast's id to the
// notifier's window, so it holds nothing the main thread owns and is safe to call from anywhere,
// even after the notifier (and the event loop) went, when the post just fails.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class I, class Args>
class gone_handler final : public I {
 public:
  gone_handler(HWND window, services::notification_id id) : m_window(window), m_id(id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, I::iid) ||
        IsEqualIID(riid, IID_IAgileObject)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(winrt::toast_notification*, Args* args) override {
    if constexpr (std::is_same_v<Args, winrt::toast_dismissed_event_args>) {
      // Timed out, it waits in the action centre, where the page can still replace or close it;
      // hidden, it was the shell that closed it.
      winrt::toast_dismissal_reason reason = winrt::toast_dismissal_reason::timed_out;
      if (!args || FAILED(args->get_Reason(&reason)) ||
          reason != winrt::toast_dismissal_reason::user_canceled)
        return S_OK;
    }
    ::PostMessageW(m_window, toast_gone_message, static_cast<WPARAM>(m_id), 0);
    return S_OK;
  }

 private:
  ~gone_handler() = default;
  HWND m_window;
  services::notification_id m_id;
  std::atomic<ULONG> m_refs{1};
};
#pragma GCC diagnostic pop

class toast_notifier final : public services::notifier {
 public:
  toast_notifier(std::wstring app_id, toolkit::event_loop& loop, notifier_factory make_fallback)
      : m_app_id(std::move(app_id)),
        m_loop(loop),
        m_make_fallback(std::move(make_fallback)),
        m_tasks(loop) {
    m_window.reset(create_hidden_window(window_class, &toast_notifier::procedure, this));
  }
  ~toast_notifier() override {
    m_window.reset();  // first: its procedure reaches the members below
  }
  toast_notifier(const toast_notifier&) = delete;
  toast_notifier& operator=(const toast_notifier&) = delete;

  // notifier:
  void show(services::notification_id id, const services::notification_sender& sender,
            services::notification_content content, done_callback done) override {
    if (!decided()) decide();
    if (m_fallback) {
      m_fallback->show(id, sender, std::move(content), std::move(done));
      return;
    }
    auto shown = show_toast(id, content);
    m_tasks.post(
        [done = std::move(done), shown = std::move(shown)]() mutable { done(std::move(shown)); });
  }

  void close(services::notification_id id, done_callback done) override {
    if (m_fallback) {
      m_fallback->close(id, std::move(done));
      return;
    }
    if (const auto it = m_toasts.find(id); it != m_toasts.end()) {
      m_notifier->Hide(it->second.get());
      m_toasts.erase(it);
      m_tasks.post([this, id] { report_closed(id); });
    }
    m_tasks.post([done = std::move(done)]() mutable { done({}); });
  }

 private:
  bool decided() const { return m_notifier || m_fallback; }

  // Toasts where the system has them and knows this application; the fallback otherwise.
  void decide() {
    if (auto toasts = start_toasts(); !toasts) {
      m_fallback = m_make_fallback(m_loop);
      m_fallback->on_closed([this](services::notification_id id) { report_closed(id); });
      m_fallback->on_all_gone([this] { report_all_gone(); });
    }
  }

  result<void> start_toasts() {
    if (!m_window) return make_error("no window for the toasts' events");
    auto manager = activation_factory<winrt::toast_notification_manager_statics>(
        winrt::toast_notification_manager_class);
    m_factory =
        activation_factory<winrt::toast_notification_factory>(winrt::toast_notification_class);
    if (!manager || !m_factory) return make_error("this system has no toasts");
    const hstring id(m_app_id);
    com_ptr<winrt::toast_notifier> made;
    if (FAILED(manager->CreateToastNotifierWithId(id.get(), made.out())) || !made)
      return make_error("no toast notifier for this application");
    // The setting cannot be read for an identifier no shortcut or package carries: its toasts
    // would never appear.
    winrt::notification_setting setting{};
    if (FAILED(made->get_Setting(&setting)))
      return make_error("Windows does not know this application's identifier");
    m_notifier = std::move(made);
    return {};
  }

  result<void> show_toast(services::notification_id id,
                          const services::notification_content& content) {
    winrt::notification_setting setting{};
    if (FAILED(m_notifier->get_Setting(&setting)) ||
        setting != winrt::notification_setting::enabled)
      return make_error("notifications of this application are turned off in Windows' settings");
    com_ptr<IInspectable> instance;
    {
      const hstring name(winrt::xml_document_class);
      if (const HRESULT hr = ::RoActivateInstance(name.get(), instance.out()); FAILED(hr))
        return make_error(hresult_text("cannot make the toast's document", hr));
    }
    auto io = query<winrt::xml_document_io>(instance.get());
    auto document = query<winrt::xml_document>(instance.get());
    if (!io || !document) return make_error("the toast's document is not an XML document");
    const hstring xml(toast_xml(content.title, content.body));
    if (const HRESULT hr = io->LoadXml(xml.get()); FAILED(hr))
      return make_error(hresult_text("the toast's document was refused", hr));
    com_ptr<winrt::toast_notification> toast;
    if (const HRESULT hr = m_factory->CreateToastNotification(document.get(), toast.out());
        FAILED(hr) || !toast)
      return make_error(hresult_text("cannot make the toast", hr));
    // The service's id is the tag the system replaces by.
    if (auto tagged = query<winrt::toast_notification2>(toast.get())) {
      const hstring tag(std::to_wstring(id)), group(toast_group);
      tagged->put_Tag(tag.get());
      tagged->put_Group(group.get());
    }
    EventRegistrationToken token{};
    auto dismissed = com_ptr<winrt::toast_dismissed_handler>::adopt(
        new gone_handler<winrt::toast_dismissed_handler, winrt::toast_dismissed_event_args>(
            m_window.get(), id));
    auto activated = com_ptr<winrt::toast_activated_handler>::adopt(
        new gone_handler<winrt::toast_activated_handler, IInspectable>(m_window.get(), id));
    toast->add_Dismissed(dismissed.get(), &token);
    toast->add_Activated(activated.get(), &token);
    if (const HRESULT hr = m_notifier->Show(toast.get()); FAILED(hr))
      return make_error(hresult_text("Windows refused the toast", hr));
    m_toasts[id] = std::move(toast);
    return {};
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<toast_notifier>(window, message, l);
    if (self && message == toast_gone_message) {
      const auto id = static_cast<services::notification_id>(w);
      if (self->m_toasts.erase(id) > 0) self->report_closed(id);
      return 0;
    }
    return ::DefWindowProcW(window, message, w, l);
  }

  std::wstring m_app_id;
  toolkit::event_loop& m_loop;
  notifier_factory m_make_fallback;
  loop_tasks m_tasks;
  unique_window m_window;  // where the system's threads post the toasts' events
  com_ptr<winrt::toast_notifier> m_notifier;
  com_ptr<winrt::toast_notification_factory> m_factory;
  std::unique_ptr<services::notifier> m_fallback;
  std::map<services::notification_id, com_ptr<winrt::toast_notification>> m_toasts;  // shown
};

}  // namespace

std::unique_ptr<services::notifier> make_toast_notifier(std::wstring app_id,
                                                        toolkit::event_loop& loop,
                                                        notifier_factory make_fallback) {
  return std::make_unique<toast_notifier>(std::move(app_id), loop, std::move(make_fallback));
}

}  // namespace mirel::win32
