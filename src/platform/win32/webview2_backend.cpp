// The window backend: a Win32 top-level window hosting a WebView2 controller, and the backend's
// entry, which only the primary instance reaches. Downloads, dialogs, new windows, recovery and
// the loader have files of their own.
#include <windows.h>

#include <objbase.h>

#include <WebView2.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/com.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/hidden_window.hpp"
#include "platform/win32/icon.hpp"
#include "platform/win32/rules.hpp"
#include "platform/win32/runtime_missing_dialog.hpp"
#include "platform/win32/webview2_dialogs.hpp"
#include "platform/win32/webview2_downloads.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/webview2_new_windows.hpp"
#include "platform/win32/webview2_recovery.hpp"
#include "platform/win32/webview2_settings.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_platform.hpp"
#include "platform/win32/window_style.hpp"
#include "toolkit/user_input.hpp"
#include "url/url.hpp"

namespace mirel::win32 {

std::string_view webview2_relay_script();  // embedded from js/webview2_relay.js

namespace {

constexpr wchar_t window_class[] = L"mirel.window";
constexpr wchar_t missing_runtime[] =
    L"The Microsoft Edge WebView2 Runtime was not found. Install it for this computer from "
    L"https://developer.microsoft.com/microsoft-edge/webview2/ ; an installation under another "
    L"user account is not available to this one.";

std::string hresult_text(std::string_view what, HRESULT hr) {
  return system_error(what, static_cast<DWORD>(hr));
}

// What outlives the window object for the callbacks WebView2 still holds.
struct window_state {
  HWND hwnd = nullptr;
  bool closed = false;
  bool failed = false;      // set-up failed and was reported
  bool started = false;     // the first webview came up: later failures are recovered from
  unsigned generation = 0;  // counts top-level documents
  com_ptr<ICoreWebView2Controller> controller;
  com_ptr<ICoreWebView2> webview;
  std::deque<std::wstring> pending_scripts;
  std::shared_ptr<webview2_downloads> downloads;  // made with the window
  std::shared_ptr<script_dialogs> dialogs;        // made with the window
};

// Whether a raw input event is a button or key press delivered to `window`: a key while it is the
// foreground window (not while a dialog of its own is), a pointer button over it. A click that
// activates the window comes before the activation, so a button needs only the pointer on the
// window, which is then the topmost there and enabled (a modal dialog of ours disables it). Raw
// input comes from the devices (or a local program's SendInput), never from a page.
bool is_press_to(HWND window, HRAWINPUT input) {
  RAWINPUT raw{};
  UINT size = sizeof raw;
  if (::GetRawInputData(input, RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)) == UINT(-1))
    return false;
  if (raw.header.dwType == RIM_TYPEKEYBOARD)
    return ::GetForegroundWindow() == window && (raw.data.keyboard.Flags & RI_KEY_BREAK) == 0 &&
           (raw.data.keyboard.Message == WM_KEYDOWN || raw.data.keyboard.Message == WM_SYSKEYDOWN);
  if (raw.header.dwType != RIM_TYPEMOUSE) return false;
  constexpr USHORT downs = RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_RIGHT_BUTTON_DOWN |
                           RI_MOUSE_MIDDLE_BUTTON_DOWN | RI_MOUSE_BUTTON_4_DOWN |
                           RI_MOUSE_BUTTON_5_DOWN;
  if ((raw.data.mouse.usButtonFlags & downs) == 0) return false;
  POINT at{};
  return ::GetCursorPos(&at) && ::GetAncestor(::WindowFromPoint(at), GA_ROOT) == window;
}

// Destroys a window without hiding it first. DestroyWindow hides a visible window, and under Wine
// the X11 driver then waits up to 2 s for a window manager to confirm the unmapping, which keeps a
// closed shell alive that long where none answers (a bare X server). Windows' compositor drops a
// destroyed window's surface either way, so nothing is left on screen.
void destroy_at_once(HWND window) noexcept {
  ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) & ~WS_VISIBLE);
  ::DestroyWindow(window);
}
// The window until WM_DESTROY, when the system has destroyed it and the owner only forgets it.
using shell_window = handle<std::remove_pointer_t<HWND>, destroy_at_once>;

class webview2_window final : public toolkit::window {
 public:
  webview2_window(const toolkit::window_config& config, const toolkit::webview_hooks& hooks)
      : m_label(config.label),
        m_config(config),
        m_hooks(hooks),
        m_min_width(config.min_width.value_or(0)),
        m_min_height(config.min_height.value_or(0)),
        m_state(std::make_shared<window_state>()) {}

  ~webview2_window() override {
    if (m_state->dialogs) m_state->dialogs->close();
    m_recovery.reset();
    close_controller();
    if (m_state->hwnd) {
      ::SetWindowLongPtrW(m_state->hwnd, GWLP_USERDATA, 0);
      m_window.reset();
    }
    // A save dialog still open (this may run inside its loop) finds the window gone and cancels.
    if (m_state->downloads) m_state->downloads->close();
  }
  webview2_window(const webview2_window&) = delete;
  webview2_window& operator=(const webview2_window&) = delete;

  result<void> open(const toolkit::window_config& config, const std::string& address,
                    const toolkit::window_icon& icon, const webview2_loader& webview2,
                    const std::filesystem::path& user_data) {
    m_loader = webview2;
    m_user_data = user_data;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &webview2_window::procedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = window_class;
    ::RegisterClassExW(&wc);

    const window_styles styles = styles_for(config);
    const SIZE size = outer_size(config.width, config.height, system_dpi(), styles.style);
    const POINT at = initial_position(config, system_dpi());
    m_state->hwnd = ::CreateWindowExW(styles.ex_style, window_class, to_wide(config.title).c_str(),
                                      styles.style, at.x, at.y, size.cx, size.cy, nullptr, nullptr,
                                      wc.hInstance, this);
    if (!m_state->hwnd)
      return make_error(system_error("cannot create the window", ::GetLastError()));
    m_window.reset(m_state->hwnd);
    m_state->dialogs = std::make_shared<script_dialogs>(m_state->hwnd, m_input);
    m_state->downloads = std::make_shared<webview2_downloads>(m_state->hwnd, m_hooks.app_origin);
    // The user's presses, wherever the focus is: the page's own window is the runtime's, in
    // another process, so its input never comes through this window's messages.
    const RAWINPUTDEVICE devices[] = {{0x01, 0x02, RIDEV_INPUTSINK, m_state->hwnd},
                                      {0x01, 0x06, RIDEV_INPUTSINK, m_state->hwnd}};
    ::RegisterRawInputDevices(devices, 2, sizeof devices[0]);
    apply_window_record(m_state->hwnd, config);
    apply_title_bar_theme(m_state->hwnd, config.theme);
    if ((m_icon = make_icon(icon))) {
      const auto handle = reinterpret_cast<LPARAM>(m_icon.get());
      ::SendMessageW(m_state->hwnd, WM_SETICON, ICON_SMALL, handle);
      ::SendMessageW(m_state->hwnd, WM_SETICON, ICON_BIG, handle);
    }
    ::ShowWindow(m_state->hwnd, show_command(config));
    ::UpdateWindow(m_state->hwnd);
    apply_taskbar_record(m_state->hwnd, config);
    const auto parsed = url::parse(address);
    m_recovery = std::make_unique<webview2_recovery>(
        m_state->hwnd, parsed ? parsed->origin() : std::string(), [this] { rebuild(); });
    return start(address);
  }

  // Creates the environment and then the controller; a first start loads `address`, a rebuilt
  // webview leaves the loading to the recovery.
  result<void> start(std::optional<std::string> address) {
    auto created = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                 HRESULT, ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this, state = std::weak_ptr(m_state), address](HRESULT hr, ICoreWebView2Environment* env) {
          if (state.expired()) return S_OK;
          if (FAILED(hr) || !env) {
            fail(hresult_text("cannot start WebView2", hr));
            return S_OK;
          }
          on_environment(env, address);
          return S_OK;
        });
    const HRESULT hr = m_loader->create_environment(m_user_data, created.get());
    if (FAILED(hr)) return make_error(hresult_text("cannot start WebView2", hr));
    return {};
  }

  // The browser process ended, and the runtime closed the controller with it.
  void rebuild() {
    if (m_state->closed) return;
    m_state->controller = {};
    m_state->webview = {};
    ++m_state->generation;
    if (!start(std::nullopt)) m_recovery->rebuild_failed();
  }

  // Once: the window's destruction and the window object's both come here.
  void close_controller() {
    if (auto controller = std::exchange(m_state->controller, {})) controller->Close();
  }

  const std::string& label() const noexcept override { return m_label; }

  result<void> eval(std::string_view script) override {
    if (m_state->closed) return make_error("the window is closed");
    std::wstring text = to_wide(script);
    if (!m_state->webview) {
      m_state->pending_scripts.push_back(std::move(text));
      return {};
    }
    return execute(text);
  }

  // No token on Windows: the later launch's AllowSetForegroundWindow is what lets this through.
  result<void> set_focus(std::string_view) override {
    if (m_state->closed) return make_error("the window is closed");
    if (::IsIconic(m_state->hwnd)) ::ShowWindow(m_state->hwnd, SW_RESTORE);
    ::SetForegroundWindow(m_state->hwnd);
    if (m_state->controller)
      m_state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return {};
  }

  result<void> request_user_attention(toolkit::attention_type type) override {
    if (m_state->closed) return make_error("the window is closed");
    const flash_request request = flash_for(type);
    FLASHWINFO info{sizeof info, m_state->hwnd, request.flags, request.count, 0};
    ::FlashWindowEx(&info);
    return {};
  }

 private:
  result<void> execute(const std::wstring& script) {
    auto done = make_callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = m_state->webview->ExecuteScript(script.c_str(), done.get());
    if (FAILED(hr)) return make_error(hresult_text("cannot run the script", hr));
    return {};
  }

  // Reports a failure of the webview's set-up, once, and the chain that failed goes no further:
  // the application ends its loop and tears the window down in order.
  void fail(const std::string& message) {
    if (m_state->started) return m_recovery->rebuild_failed();
    if (m_state->failed) return;
    m_state->failed = true;
    if (m_hooks.on_failed) m_hooks.on_failed(message);
  }

  void on_environment(ICoreWebView2Environment* env, const std::optional<std::string>& address) {
    auto created = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                 ICoreWebView2Controller*>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this, state = std::weak_ptr(m_state), address](HRESULT hr, ICoreWebView2Controller* c) {
          if (state.expired()) return S_OK;
          if (FAILED(hr) || !c) {
            fail(hresult_text("cannot create the webview", hr));
            return S_OK;
          }
          on_controller(c, address);
          return S_OK;
        });
    const HRESULT hr = env->CreateCoreWebView2Controller(m_state->hwnd, created.get());
    if (FAILED(hr)) fail(hresult_text("cannot create the webview", hr));
  }

  void on_controller(ICoreWebView2Controller* c, const std::optional<std::string>& address) {
    c->AddRef();
    m_state->controller = com_ptr<ICoreWebView2Controller>::adopt(c);
    com_ptr<ICoreWebView2> webview;
    if (FAILED(c->get_CoreWebView2(webview.out())) || !webview)
      return fail("the webview has no page");
    fit();
    if (!apply_webview_settings(webview.get(), m_config))
      return fail("cannot set the webview's developer tools as the window's record says");
    if (!subscribe(webview.get()))
      return fail(
          "the WebView2 runtime is too old to keep downloads behind the save dialog and new "
          "windows shut; update it");
    m_recovery->attach(webview.get());
    // The scripts go in one after the other, each once the previous one is in, and the first
    // navigation only after the last: every document then gets all of them, in this order.
    std::vector<std::wstring> scripts{to_wide(webview2_relay_script())};
    for (const auto& s : m_hooks.scripts) scripts.push_back(to_wide(s.source));
    add_scripts(webview, std::make_shared<std::vector<std::wstring>>(std::move(scripts)), 0,
                address ? std::optional(to_wide(*address)) : std::nullopt);
  }

  void add_scripts(com_ptr<ICoreWebView2> webview,
                   std::shared_ptr<std::vector<std::wstring>> scripts, std::size_t next,
                   std::optional<std::wstring> address) {
    if (next == scripts->size()) {
      if (address) {
        const HRESULT hr = webview->Navigate(address->c_str());
        if (FAILED(hr)) return fail(hresult_text("cannot load the page", hr));
      }
      m_state->webview = webview;
      m_state->started = true;
      while (!m_state->pending_scripts.empty()) {
        (void)execute(m_state->pending_scripts.front());
        m_state->pending_scripts.pop_front();
      }
      m_recovery->ready();
      return;
    }
    auto added =
        make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                      LPCWSTR>(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                               [this, state = std::weak_ptr(m_state), webview, scripts, next,
                                address](HRESULT hr, LPCWSTR) {
                                 if (state.expired()) return S_OK;
                                 if (FAILED(hr)) {
                                   fail(hresult_text("cannot add a page script", hr));
                                   return S_OK;
                                 }
                                 add_scripts(webview, scripts, next + 1, address);
                                 return S_OK;
                               });
    const HRESULT hr =
        webview->AddScriptToExecuteOnDocumentCreated((*scripts)[next].c_str(), added.get());
    if (FAILED(hr)) fail(hresult_text("cannot add a page script", hr));
  }

  // The address a navigation goes to, of the top-level document or of a frame; none when the
  // event carries none.
  static std::optional<std::string> navigation_target(
      ICoreWebView2NavigationStartingEventArgs* args) {
    co_text uri;
    if (!args || FAILED(args->get_Uri(uri.out())) || !uri.get()) return std::nullopt;
    return to_utf8(uri.get());
  }

  // Whether a user gesture started the navigation, as the runtime reports it: Chromium's transient
  // activation, which lasts 5 s and survives the awaits of a click handler.
  static toolkit::user_gesture navigation_gesture(ICoreWebView2NavigationStartingEventArgs* args) {
    BOOL user = FALSE;
    if (!args || FAILED(args->get_IsUserInitiated(&user))) return toolkit::user_gesture::unknown;
    return user ? toolkit::user_gesture::yes : toolkit::user_gesture::no;
  }

  // False when the webview cannot keep downloads behind the save dialog or new windows shut.
  bool subscribe(ICoreWebView2* webview) {
    EventRegistrationToken token{};
    auto navigation = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this, state = std::weak_ptr(m_state)](ICoreWebView2*,
                                               ICoreWebView2NavigationStartingEventArgs* args) {
          if (state.expired()) return S_OK;
          const auto found = navigation_target(args);
          if (!found) return S_OK;
          const std::string& target = *found;
          UINT64 id = 0;
          args->get_NavigationId(&id);
          const bool allowed =
              !m_hooks.on_navigation ||
              m_hooks.on_navigation(*this, target, toolkit::navigation_frame::top_level,
                                    m_input.attribute(toolkit::navigation_frame::top_level,
                                                      navigation_gesture(args)));
          if (allowed)
            ++m_state->generation;  // answers to the document being left are not delivered
          else
            args->put_Cancel(TRUE);
          m_state->downloads->navigation_starting(id, target, allowed);
          return S_OK;
        });
    webview->add_NavigationStarting(navigation.get(), &token);

    // A nested frame's navigation goes to the navigation hook marked as a subframe's; the
    // toolkit's navigation rule decides what a frame may load.
    auto frame = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                               ICoreWebView2NavigationStartingEventArgs*>(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [this, state = std::weak_ptr(m_state)](ICoreWebView2*,
                                               ICoreWebView2NavigationStartingEventArgs* args) {
          if (state.expired()) return S_OK;
          const auto found = navigation_target(args);
          if (!found) return S_OK;
          const std::string& target = *found;
          m_state->downloads->frame_navigation_starting(target);
          if (m_hooks.on_navigation &&
              !m_hooks.on_navigation(*this, target, toolkit::navigation_frame::subframe,
                                     navigation_gesture(args)))
            args->put_Cancel(TRUE);
          return S_OK;
        });
    webview->add_FrameNavigationStarting(frame.get(), &token);

    auto message = make_callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebMessageReceivedEventArgs*>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [this, state = std::weak_ptr(m_state)](ICoreWebView2*,
                                               ICoreWebView2WebMessageReceivedEventArgs* args) {
          if (state.expired() || !args || !m_hooks.on_page_message) return S_OK;
          // The sender's address as the runtime reports it; nothing in the message can change it.
          co_text source, body;
          if (FAILED(args->get_Source(source.out())) || !source.get()) return S_OK;
          if (FAILED(args->TryGetWebMessageAsString(body.out())) || !body.get()) return S_OK;
          const unsigned generation = m_state->generation;
          const auto from = m_recovery->showing_error_page() ? toolkit::request_sender::error_page
                                                             : toolkit::request_sender::page;
          m_hooks.on_page_message(
              *this, from, to_utf8(source.get()), to_utf8(body.get()),
              [state, generation](std::string reply) {
                auto s = state.lock();
                if (!s || s->closed || !s->webview || s->generation != generation) return;
                s->webview->PostWebMessageAsString(to_wide(reply).c_str());
              });
          return S_OK;
        });
    webview->add_WebMessageReceived(message.get(), &token);

    // window.open and links meant for another window: no second window, no unguarded one.
    if (!handle_new_windows(webview, *this, m_hooks, m_state)) return false;
    // The page's dialogs are the shell's, so that no frame keeps the window under them.
    if (!script_dialogs::subscribe(webview, m_state->dialogs)) return false;
    // Downloads wait behind the save dialog; a runtime that cannot hold them gets no webview.
    return webview2_downloads::subscribe(webview, m_state->downloads);
  }

  void fit() {
    if (!m_state->controller) return;
    RECT bounds;
    ::GetClientRect(m_state->hwnd, &bounds);
    m_state->controller->put_Bounds(bounds);
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    auto* self = owner_of<webview2_window>(hwnd, message, l);
    if (self && self->m_recovery && self->m_recovery->on_message(message, w, l)) return 0;
    if (self) {
      switch (message) {
        case WM_GETMINMAXINFO: {
          auto* info = reinterpret_cast<MINMAXINFO*>(l);
          if (self->m_min_width > 0 && self->m_min_height > 0) {
            const SIZE min = outer_size(self->m_min_width, self->m_min_height, dpi_of(hwnd),
                                        static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE)));
            info->ptMinTrackSize = {min.cx, min.cy};
          }
          return 0;
        }
        case WM_SIZE:
          self->fit();
          return 0;
        case WM_INPUT:
          if (is_press_to(hwnd, reinterpret_cast<HRAWINPUT>(l))) self->m_input.record_press();
          break;  // the system's own handling frees the input
        case show_dialog_message: {
          const std::shared_ptr<script_dialogs> dialogs = self->m_state->dialogs;
          script_dialogs::show_waiting(dialogs);
          return 0;  // `self` may be gone by now
        }
        case ask_downloads_message: {
          const std::shared_ptr<webview2_downloads> downloads = self->m_state->downloads;
          webview2_downloads::ask_waiting(downloads);
          return 0;  // `self` may be gone by now
        }
        case WM_DPICHANGED: {
          const auto* suggested = reinterpret_cast<const RECT*>(l);
          ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
          return 0;
        }
        case WM_SYSCOMMAND:
          // The taskbar's "Close window" asks this way too, whatever the system menu shows.
          if ((w & 0xFFF0) == SC_CLOSE && !self->m_config.closable) return 0;
          break;
        case WM_SETTINGCHANGE:
          if (is_theme_change(message, l)) apply_title_bar_theme(hwnd, self->m_config.theme);
          break;
        case WM_CLOSE:
          self->m_window.reset();
          return 0;
        case WM_DESTROY: {
          (void)self->m_window.release();
          self->m_state->closed = true;
          if (self->m_state->downloads) self->m_state->downloads->close();
          if (self->m_state->dialogs) self->m_state->dialogs->close();
          self->close_controller();
          if (self->m_hooks.on_closed) self->m_hooks.on_closed(*self);
          return 0;
        }
        default:
          break;
      }
    }
    return ::DefWindowProcW(hwnd, message, w, l);
  }

  std::string m_label;
  toolkit::window_config m_config;
  toolkit::webview_hooks m_hooks;
  double m_min_width, m_min_height;
  shell_window m_window;  // the same as m_state->hwnd, while it is ours to destroy
  unique_icon m_icon;     // the window shows it until it is destroyed, in the destructor body
  std::optional<webview2_loader> m_loader;  // from open() on
  std::filesystem::path m_user_data;
  toolkit::input_tracker m_input;  // before m_state: the dialogs it holds point at this
  std::shared_ptr<window_state> m_state;
  std::unique_ptr<webview2_recovery> m_recovery;
};

class webview2_backend final : public toolkit::window_backend {
 public:
  webview2_backend(webview2_loader webview2, std::filesystem::path user_data)
      : m_loader(webview2), m_user_data(std::move(user_data)) {}

  result<std::unique_ptr<toolkit::window>> create_window(
      const toolkit::window_config& config, const std::string& address,
      const toolkit::window_icon& icon, const toolkit::webview_hooks& hooks) override {
    auto made = std::make_unique<webview2_window>(config, hooks);
    if (auto r = made->open(config, address, icon, m_loader, m_user_data); !r) return r.err();
    return std::unique_ptr<toolkit::window>(std::move(made));
  }

 private:
  webview2_loader m_loader;
  std::filesystem::path m_user_data;  // the page's storage, per user
};

}  // namespace

result<std::unique_ptr<toolkit::window_backend>> load_webview2_backend(
    const toolkit::storage_folders& storage) {
  // WebView2 keeps one folder for everything; a relative one would land wherever we were started.
  if (!storage.data.is_absolute())
    return make_error("cannot find the local application data folder for the page's storage");
  auto webview2 = webview2_loader::load();
  if (!webview2) return webview2.err();
  // The user is told in a window when the main window would appear, and start-up then ends there.
  if (!webview2->finds_runtime()) return make_runtime_missing_backend(to_utf8(missing_runtime));
  become_dpi_aware();
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return make_error("cannot initialize COM on the main thread");
  return std::unique_ptr<toolkit::window_backend>(new webview2_backend(*webview2, storage.data));
}

}  // namespace mirel::win32
