// A stand-in for WebView2Loader.dll, for the end-to-end tests under Wine, where no WebView2 runtime
// exists. It implements just enough of the environment, controller and webview to record what the
// shell asks of them, one JSON line each in the file MIREL_STANDIN_LOG names, and replays page
// events that the test appends, one JSON line each, to the file MIREL_STANDIN_COMMANDS names:
//   {"op":"message","source":ADDRESS,"body":TEXT}       a web message from that document
//   {"op":"navigate","uri":ADDRESS,"frame":BOOL}         a navigation starts (top level or frame)
// Like the real runtime it answers the shell's calls asynchronously, through the message loop.
#include <windows.h>

#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "webview2_stubs.hpp"

namespace {

// Returns empty text for null. With -1 as the length, n counts the terminating null too, so the
// string gets n - 1 characters: "é" gives n = 3 and a string of 2 bytes. The second call writes
// its null over the string's own terminator.
std::string utf8(const wchar_t* text) {
  if (!text) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The reverse of utf8(), with the same n - 1 sizing. It reads through c_str(), so text after an
// embedded null is dropped.
std::wstring wide(const std::string& text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

// COM callers free returned strings with CoTaskMemFree, so the copy must come from CoTaskMemAlloc
// and not from new. The extra element holds the terminating null. The result is null when the
// allocation fails.
LPWSTR co_copy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

std::string env(const char* name) {
  char buffer[2048];
  const DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // On success n is the length without the null; when the buffer is too small it is the size
  // needed, which is at least the buffer's. So 2047 characters still fit, while a longer value
  // reads as empty, just like an unset one.
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

void record(nlohmann::json event) {
  const std::string path = env("MIREL_STANDIN_LOG");
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// Everything the stand-in does later runs from a timer on the shell's UI thread.
class scheduler {
 public:
  static scheduler& get() {
    static scheduler instance;  // one per process, as the runtime's UI thread affinity is
    return instance;
  }
  // Queues the task for the next tick, in call order. It does not run before the caller has
  // returned to its message loop, or to a nested one.
  void later(std::function<void()> task) {
    m_tasks.push_back(std::move(task));
    ensure_timer();
  }
  // There is a single poll slot, so a second call replaces the first callback.
  void on_tick(std::function<void()> poll) {
    m_poll = std::move(poll);
    ensure_timer();
  }

 private:
  void ensure_timer() {
    // A timer without a window belongs to the thread that calls SetTimer, and its callback runs
    // when that thread dispatches messages. The first call here therefore decides the thread for
    // all later work. If SetTimer fails, m_timer stays 0 and the next call tries again.
    if (!m_timer) m_timer = ::SetTimer(nullptr, 0, 20, &scheduler::tick);
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    auto& self = get();
    std::deque<std::function<void()>> tasks;
    // The queue is emptied before anything runs, because a task may call later(). What it adds
    // goes to the member queue and waits for the next tick, leaving the deque being walked
    // untouched.
    tasks.swap(self.m_tasks);
    for (auto& t : tasks) t();
    // Polling comes after the queued tasks, so completions already due reach the shell before new
    // page events are replayed.
    if (self.m_poll) self.m_poll();
  }
  UINT_PTR m_timer = 0;
  std::deque<std::function<void()>> m_tasks;
  std::function<void()> m_poll;
};

template <class Base>
class object : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid())) {
      *out = this;
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }

 protected:
  virtual ~object() = default;
  virtual const IID& iid() const = 0;

 private:
  // Starts at 1: that reference belongs to whoever called new, who must either release it or pass
  // it on through an out pointer.
  ULONG m_refs = 1;
};

class navigation_args final : public object<ICoreWebView2NavigationStartingEventArgs_stub> {
 public:
  explicit navigation_args(std::wstring uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_copy(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = m_cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    m_cancel = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }
  bool cancelled() const { return m_cancel; }

 private:
  const IID& iid() const override { return IID_ICoreWebView2NavigationStartingEventArgs; }
  std::wstring m_uri;
  BOOL m_cancel = FALSE;
};

class message_args final : public object<ICoreWebView2WebMessageReceivedEventArgs_stub> {
 public:
  message_args(std::wstring source, std::wstring body)
      : m_source(std::move(source)), m_body(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_copy(m_source);
    return S_OK;
  }
  // The body is treated as a string and quoted as JSON: a body of hi comes back as "hi" with its
  // quotes. It passes through UTF-8 because that is what the JSON library works in.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = co_copy(wide(nlohmann::json(utf8(m_body.c_str())).dump()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_copy(m_body);
    return S_OK;
  }

 private:
  const IID& iid() const override { return IID_ICoreWebView2WebMessageReceivedEventArgs; }
  std::wstring m_source, m_body;
};

// The registrations for one event. The list holds a reference to each handler from add() until
// remove() or its own destruction.
template <class Handler>
class handler_list {
 public:
  ~handler_list() {
    for (auto& [token, h] : m_handlers) h->Release();
  }
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    if (!h || !token) return E_POINTER;
    h->AddRef();
    // Tokens count up from 1 and are not reused, so a stale token cannot remove a later handler.
    // As the map is ordered by token, fire() calls handlers in the order they registered.
    token->value = ++m_next;
    m_handlers[token->value] = h;
    return S_OK;
  }
  // An unknown or already removed token is ignored and still reported as success.
  HRESULT remove(EventRegistrationToken token) {
    auto found = m_handlers.find(token.value);
    if (found != m_handlers.end()) {
      found->second->Release();
      m_handlers.erase(found);
    }
    return S_OK;
  }
  template <class... A>
  void fire(A... args) {
    for (auto& [token, h] : m_handlers) h->Invoke(args...);
  }

 private:
  std::map<INT64, Handler*> m_handlers;
  INT64 m_next = 0;
};

class webview final : public object<ICoreWebView2_stub> {
 public:
  webview() {
    scheduler::get().on_tick([this] { poll_commands(); });
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_copy(m_source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"event", "navigate"}, {"uri", utf8(uri)}});
    std::wstring target(uri);
    AddRef();
    scheduler::get().later([this, target] {
      start_navigation(target, false);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return m_navigation.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override {
    return m_navigation.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override {
    return m_frame_navigation.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken t) override {
    return m_frame_navigation.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return m_messages.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override {
    return m_messages.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    const int index = m_scripts++;
    record({{"event", "add-script"}, {"index", index}, {"script", utf8(script)}});
    if (done) {
      done->AddRef();
      scheduler::get().later([done, index] {
        done->Invoke(S_OK, std::to_wstring(index).c_str());
        done->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
    record({{"event", "execute-script"},
            {"script", utf8(script)},
            {"source", utf8(m_source.c_str())}});
    if (done) {
      done->AddRef();
      scheduler::get().later([done] {
        done->Invoke(S_OK, L"null");
        done->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record({{"event", "post-message"}, {"text", utf8(text)}, {"source", utf8(m_source.c_str())}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record({{"event", "post-message-json"}, {"json", utf8(json)}});
    return S_OK;
  }

 private:
  const IID& iid() const override { return IID_ICoreWebView2; }

  void start_navigation(const std::wstring& target, bool frame) {
    auto* args = new navigation_args(target);
    if (frame)
      m_frame_navigation.fire(static_cast<ICoreWebView2*>(this),
                              static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    else
      m_navigation.fire(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    record({{"event", "navigation-starting"},
            {"uri", utf8(target.c_str())},
            {"frame", frame},
            {"cancelled", args->cancelled()}});
    if (!frame && !args->cancelled()) m_source = target;
    args->Release();
  }

  void poll_commands() {
    const std::string path = env("MIREL_STANDIN_COMMANDS");
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(m_read));
    std::string line;
    while (std::getline(in, line)) {
      if (in.eof()) break;  // a line still being written
      m_read += line.size() + 1;
      const auto command = nlohmann::json::parse(line, nullptr, false);
      if (command.is_discarded() || !command.is_object()) continue;
      const std::string op = command.value("op", "");
      if (op == "message") {
        auto* args =
            new message_args(wide(command.value("source", "")), wide(command.value("body", "")));
        record({{"event", "replay-message"}, {"source", command.value("source", "")}});
        m_messages.fire(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
        args->Release();
      } else if (op == "navigate") {
        start_navigation(wide(command.value("uri", "")), command.value("frame", false));
      }
    }
  }

  std::wstring m_source = L"about:blank";
  int m_scripts = 0;
  std::size_t m_read = 0;
  handler_list<ICoreWebView2NavigationStartingEventHandler> m_navigation, m_frame_navigation;
  handler_list<ICoreWebView2WebMessageReceivedEventHandler> m_messages;
};

class controller final : public object<ICoreWebView2Controller_stub> {
 public:
  // The controller keeps the reference that new gives and drops it in its destructor. Callers of
  // get_CoreWebView2 get one of their own, so the webview can outlive the controller.
  controller() : m_webview(new webview) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    m_webview->AddRef();
    *out = m_webview;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record({{"event", "bounds"},
            {"width", bounds.right - bounds.left},
            {"height", bounds.bottom - bounds.top}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = RECT{};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    record({{"event", "move-focus"}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record({{"event", "close"}});
    return S_OK;
  }

 private:
  ~controller() override { m_webview->Release(); }
  const IID& iid() const override { return IID_ICoreWebView2Controller; }
  webview* m_webview;
};

class environment final : public object<ICoreWebView2Environment_stub> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    wchar_t title[256] = L"";
    ::GetWindowTextW(parent, title, 256);
    record({{"event", "controller"}, {"window-title", utf8(title)}});
    if (!done) return E_POINTER;
    done->AddRef();
    scheduler::get().later([done] {
      auto* made = new controller;
      done->Invoke(S_OK, made);
      made->Release();
      done->Release();
    });
    return S_OK;
  }

 private:
  const IID& iid() const override { return IID_ICoreWebView2Environment; }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  record({{"event", "environment"},
          {"browser-folder", browser_folder ? utf8(browser_folder) : std::string()},
          {"user-data-folder", user_data_folder ? utf8(user_data_folder) : std::string()}});
  if (!done) return E_POINTER;
  done->AddRef();
  scheduler::get().later([done] {
    auto* made = new environment;
    done->Invoke(S_OK, made);
    made->Release();
    done->Release();
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // The version is a fixed text, allocated for the caller to free with CoTaskMemFree.
  if (!version) return E_POINTER;
  *version = co_copy(L"0.0.0.0 stand-in");
  return S_OK;
}
