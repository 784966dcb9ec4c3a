// WebView2's side of page recovery: ProcessFailed, ContentLoading, NavigationCompleted and
// NotifyAddrChange in, the policy's steps out.
// The address headers need the socket types first, before anything else pulls them in without.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on
#include "platform/win32/webview2_recovery.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/win32/com.hpp"
#include "platform/win32/system_library.hpp"
#include "platform/win32/wide.hpp"
#include "toolkit/recovery_policy.hpp"

namespace mirel::win32 {

namespace {

using toolkit::failure_kind;
using clock = toolkit::page_recovery_policy::clock;

// The window's retry timer and the message that says the system's addresses changed. The
// window's other messages stay below WM_APP + 0x30.
constexpr UINT_PTR retry_timer = 0x6d72;
constexpr UINT address_change_message = WM_APP + 0x30;

struct navigation_failure {
  failure_kind kind;
  std::string_view detail;
};

// The failures of a top-level navigation that the shell's error page stands for: the name not
// found, no connection, a timeout, a certificate that did not verify. Anything else (a
// cancellation, a redirect or sign-in the runtime could not follow) is left to the runtime.
std::optional<navigation_failure> failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return navigation_failure{failure_kind::untrusted, ""};
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return navigation_failure{failure_kind::unreachable, "The server's name was not found."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return navigation_failure{failure_kind::unreachable, "The server could not be reached."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return navigation_failure{failure_kind::unreachable, "The connection was refused."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return navigation_failure{failure_kind::unreachable, "The connection timed out."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return navigation_failure{failure_kind::unreachable, "The connection was aborted."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return navigation_failure{failure_kind::unreachable, "The connection was reset."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return navigation_failure{failure_kind::unreachable, "The network connection was lost."};
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return navigation_failure{failure_kind::unreachable, "The server's answer was not valid."};
    default:
      return std::nullopt;
  }
}

// The error page's document: NavigateToString reports its navigation under a data: address and
// the document as about:blank.
bool is_error_document(std::string_view address) {
  return address.starts_with("data:") || address == toolkit::error_page_address;
}

// The IP helper, loaded at run time from the system folder: an import of it would be looked for
// beside the program first.
struct ip_helper {
  unique_module module = load_system_library(L"iphlpapi.dll");
  decltype(::GetIpForwardTable2)* get_forward_table =
      find_function<decltype(::GetIpForwardTable2)>(module.get(), "GetIpForwardTable2");
  decltype(::FreeMibTable)* free_table =
      find_function<decltype(::FreeMibTable)>(module.get(), "FreeMibTable");
  decltype(::NotifyAddrChange)* notify_address_change =
      find_function<decltype(::NotifyAddrChange)>(module.get(), "NotifyAddrChange");
  decltype(::CancelIPChangeNotify)* cancel_change_notify =
      find_function<decltype(::CancelIPChangeNotify)>(module.get(), "CancelIPChangeNotify");
};

// Whether the system has a default route, IPv4 or IPv6: a route out to the app's server.
bool has_default_route(const ip_helper& ip) {
  if (!ip.get_forward_table || !ip.free_table) return true;  // nothing known: let the retry see
  MIB_IPFORWARD_TABLE2* filled = nullptr;
  const bool read = ip.get_forward_table(AF_UNSPEC, &filled) == NO_ERROR;
  const std::unique_ptr<MIB_IPFORWARD_TABLE2, decltype(ip.free_table)> table(filled, ip.free_table);
  if (!read || !table) return true;
  bool found = false;
  for (ULONG i = 0; i < table->NumEntries && !found; ++i)
    found = table->Table[i].DestinationPrefix.PrefixLength == 0;
  return found;
}

// Waits for a callback that runs: it reaches the object that registered the wait.
void unregister_wait(HANDLE wait) noexcept { ::UnregisterWaitEx(wait, INVALID_HANDLE_VALUE); }

// Tells the window when the system's addresses change. NotifyAddrChange signals its event once
// per change; a wait of the thread pool posts the message, and the window arms it again.
class address_watch {
 public:
  // `ip` outlives the watch.
  address_watch(const ip_helper& ip, HWND window, UINT message)
      : m_ip(ip), m_window(window), m_message(message) {
    m_overlapped.hEvent = m_event.get();
    if (!m_event || !m_ip.notify_address_change || !m_ip.cancel_change_notify) return;
    if (!::RegisterWaitForSingleObject(m_wait.out(), m_event.get(), &address_watch::changed, this,
                                       INFINITE, WT_EXECUTEDEFAULT))
      (void)m_wait.release();  // nothing was registered
    arm();
  }
  ~address_watch() {
    if (m_armed) m_ip.cancel_change_notify(&m_overlapped);
  }
  address_watch(const address_watch&) = delete;
  address_watch& operator=(const address_watch&) = delete;

  // After each message: a notification reports one change.
  void arm() {
    if (!m_wait) return;
    HANDLE ignored = nullptr;
    m_armed = m_ip.notify_address_change(&ignored, &m_overlapped) == ERROR_IO_PENDING;
  }

 private:
  static void CALLBACK changed(void* self_ptr, BOOLEAN) {
    auto* self = static_cast<address_watch*>(self_ptr);
    ::PostMessageW(self->m_window, self->m_message, 0, 0);
  }

  const ip_helper& m_ip;
  HWND m_window;
  UINT m_message;
  const unique_handle m_event{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  OVERLAPPED m_overlapped{};
  bool m_armed = false;
  // Last, so it goes first: no callback runs once it is gone.
  handle<void, unregister_wait> m_wait;
};

}  // namespace

struct webview2_recovery::state {
  state(HWND w, std::string app_origin, std::function<void()> r)
      : window(w),
        policy(std::move(app_origin)),
        rebuild(std::move(r)),
        addresses(ip, w, address_change_message) {}

  HWND window;
  toolkit::page_recovery_policy policy;
  std::function<void()> rebuild;
  ip_helper ip;
  address_watch addresses;
  com_ptr<ICoreWebView2> webview;  // the one in use; none while a new one is built
  enum class life { live, rebuilding, lost } stage = life::live;
  bool ready = false;
  std::optional<std::string> waiting_page;    // the error page, for a webview not ready yet
  std::optional<std::string> waiting_load;    // an address, for a webview not ready yet
  std::string retry_address;                  // where the armed timer goes
  std::map<UINT64, std::string> navigations;  // top-level navigations in flight
  std::string shown;                          // the last document that committed
  bool error_document = false;                // the document shown is the error page

  void apply(toolkit::recovery_step step) {
    if (step.cancel_retry || step.retry) ::KillTimer(window, retry_timer);
    if (step.error_page) show(std::move(*step.error_page));
    if (!step.retry) return;
    retry_address = std::move(step.retry->address);
    const auto delay = std::max<long long>(step.retry->delay.count(), USER_TIMER_MINIMUM);
    ::SetTimer(window, retry_timer, static_cast<UINT>(delay), nullptr);
  }

  void show(std::string page) {
    if (!ready) {
      waiting_page = std::move(page);
      return;
    }
    // No script of its own, nothing fetched (its policy says so), and no route to the host: the
    // window drops every message while it is shown.
    webview->NavigateToString(to_wide(page).c_str());
  }

  void load(const std::string& address) {
    if (!ready) {
      waiting_load = address;
      waiting_page.reset();
      if (stage == life::lost) start_rebuild();
      return;
    }
    webview->Navigate(to_wide(address).c_str());
  }

  void start_rebuild() {
    stage = life::rebuilding;
    ready = false;
    webview = {};
    navigations.clear();
    error_document = false;
    rebuild();
  }

  void process_failed(ICoreWebView2* sender, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (sender != webview.get()) return;  // a webview gone before
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
        // The runtime has closed the controller: the window needs a new environment and
        // controller, made at once so the error page can show while the reload waits.
        auto step = policy.process_ended(clock::now(), error_document ? "" : shown);
        start_rebuild();
        apply(std::move(step));
        return;
      }
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
        apply(policy.process_ended(clock::now(), error_document ? "" : shown));
        return;
      default:
        // A frame's, the GPU's or a helper's process: the runtime brings those back itself.
        return;
    }
  }

  void content_loading(UINT64 id) {
    const auto found = navigations.find(id);
    const std::string address = found == navigations.end() ? std::string() : found->second;
    error_document = policy.error_page_pending() && is_error_document(address);
    if (!error_document) shown = address;
  }

  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_NavigationId(&id);
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    int http = 0;
    com_ptr<ICoreWebView2NavigationCompletedEventArgs2> args2;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2,
                                       reinterpret_cast<void**>(args2.out()))) &&
        args2)
      args2->get_HttpStatusCode(&http);
    const auto found = navigations.find(id);
    if (found == navigations.end()) return;
    const std::string address = std::move(found->second);
    navigations.erase(found);
    const auto now = clock::now();
    if (is_error_document(address)) {
      // The error page is never itself a failure to show the error page for.
      apply(policy.committed(
          now, policy.error_page_pending() ? toolkit::error_page_address : address, 0));
      return;
    }
    const unsigned code = http > 0 ? static_cast<unsigned>(http) : 0;
    if (success || (code >= 500 && code <= 599)) {
      apply(policy.committed(now, address, code));
      return;
    }
    if (const auto failure = failure_of(status)) {
      if (auto step = policy.load_failed(now, failure->kind, address, failure->detail))
        apply(std::move(*step));
    }
  }
};

webview2_recovery::webview2_recovery(HWND window, std::string app_origin,
                                     std::function<void()> rebuild)
    : m_state(std::make_shared<state>(window, std::move(app_origin), std::move(rebuild))) {}

webview2_recovery::~webview2_recovery() { ::KillTimer(m_state->window, retry_timer); }

void webview2_recovery::attach(ICoreWebView2* webview) {
  webview->AddRef();
  m_state->webview = com_ptr<ICoreWebView2>::adopt(webview);
  const std::weak_ptr<state> weak = m_state;
  EventRegistrationToken token{};
  auto failed = make_callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [weak](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (auto s = weak.lock(); s && args && SUCCEEDED(args->get_ProcessFailedKind(&kind)))
          s->process_failed(sender, kind);
        return S_OK;
      });
  webview->add_ProcessFailed(failed.get(), &token);
  // Every top-level navigation's address by its id, whoever started it: the later events carry
  // only the id.
  auto starting = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        auto s = weak.lock();
        co_text uri;
        UINT64 id = 0;
        if (s && args && SUCCEEDED(args->get_NavigationId(&id)) &&
            SUCCEEDED(args->get_Uri(uri.out())) && uri.get())
          s->navigations[id] = to_utf8(uri.get());
        return S_OK;
      });
  webview->add_NavigationStarting(starting.get(), &token);
  auto loading = make_callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
        UINT64 id = 0;
        if (auto s = weak.lock(); s && args && SUCCEEDED(args->get_NavigationId(&id)))
          s->content_loading(id);
        return S_OK;
      });
  webview->add_ContentLoading(loading.get(), &token);
  auto completed = make_callback<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NavigationCompletedEventArgs*>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        if (auto s = weak.lock(); s && args) s->navigation_completed(args);
        return S_OK;
      });
  webview->add_NavigationCompleted(completed.get(), &token);
}

void webview2_recovery::ready() {
  auto& s = *m_state;
  s.stage = state::life::live;
  s.ready = true;
  if (auto address = std::exchange(s.waiting_load, std::nullopt)) {
    s.waiting_page.reset();
    s.load(*address);
  } else if (auto page = std::exchange(s.waiting_page, std::nullopt)) {
    s.show(std::move(*page));
  }
}

void webview2_recovery::rebuild_failed() {
  auto& s = *m_state;
  s.stage = state::life::lost;
  s.ready = false;
  s.webview = {};
  // Counted as the browser process ending again: a runtime that cannot start is not asked
  // forever.
  s.apply(s.policy.process_ended(clock::now(), s.error_document ? "" : s.shown));
}

bool webview2_recovery::on_message(UINT message, WPARAM w, LPARAM) {
  auto& s = *m_state;
  if (message == WM_TIMER && w == retry_timer) {
    ::KillTimer(s.window, retry_timer);
    s.load(s.retry_address);
    return true;
  }
  if (message == address_change_message) {
    s.addresses.arm();
    s.apply(s.policy.network_changed(has_default_route(s.ip)));
    return true;
  }
  return false;
}

bool webview2_recovery::showing_error_page() const noexcept { return m_state->error_document; }

}  // namespace mirel::win32
