// A stand-in for WebView2Loader.dll, for the end-to-end tests under Wine, where no WebView2 runtime
// exists. It implements just enough of the environment, controller and webview to record what the
// shell asks of them, one JSON line each in the file MIREL_STANDIN_LOG names, and replays page
// events that the test appends, one JSON line each, to the file MIREL_STANDIN_COMMANDS names:
//   {"op":"message","source":ADDRESS,"body":TEXT}       a web message from that document
//   {"op":"navigate","uri":ADDRESS,"frame":BOOL}         a navigation starts (top level or frame)
//                                                        and, unless cancelled, commits; with
//                                                        "gesture":true the user started it
//                                                        (IsUserInitiated), else a script did
//   {"op":"context-menu","items":[ITEM...]}             the user opens the default context menu
//       with these items: a WebView2 item name, "-" for a separator, {"name":N,"items":[...]}
//       for a submenu; logged are the items the shell left (the same form) and whether it
//       handled the event itself
//   {"op":"download","uri":ADDRESS,"via":HOW,"name":FILE,"content":TEXT,"redirects":[ADDRESS]}
//       a download of ADDRESS starts: HOW is "navigation" (a top-level navigation to it that turns
//       into a download and never commits; with "redirects" it is redirected to each in turn, the
//       same navigation id, and the download is of the last), "frame" (a frame's navigation, with
//       "redirects" as a top-level one) or
//       "link" (no navigation, as an <a download> link or a script's). WebView2 proposes FILE in
//       the folder MIREL_STANDIN_DOWNLOADS names; the outcome is logged once the shell has decided
//       (after its deferral, if it took one), and unless cancelled TEXT is written to the result
//       path.
//   {"op":"script-dialog","kind":KIND,"uri":SOURCE,"message":TEXT,"default":TEXT}
//       the document at SOURCE (default: the top-level one) calls alert, confirm, prompt or
//       beforeunload (KIND); with the runtime's default dialogs on it shows its own and nothing
//       is raised; else ScriptDialogOpening, and once the shell is done (after its deferral, if
//       it took one) the outcome is logged: accepted, and the result text
//   {"op":"new-window","uri":ADDRESS,"gesture":BOOL,"frame":SOURCE}
//       NewWindowRequested for ADDRESS (window.open, a link for another window), from the
//       top-level document or, with "frame", from a frame showing SOURCE; the outcome is logged:
//       handled, a new webview given, or else the runtime's own pop-up
// Each setting the shell puts is logged ({"event":"setting","name":NAME,"value":VALUE}).
// MIREL_STANDIN_WEBVIEW_VERSION set to N answers for ICoreWebView2 up to ICoreWebView2_N only, as
// an older runtime does (default 11).
//   {"op":"process-failed","kind":KIND}                 ProcessFailed of KIND: "browser" (the
//                                                        webview, controller and environment are
//                                                        dead from then on), "render",
//                                                        "unresponsive" or "frame"
//   {"op":"offline","status":NAME}                       from now on every top-level navigation
//                                                        to a web address fails with the
//                                                        COREWEBVIEW2_WEB_ERROR_STATUS_ NAME, or
//   {"op":"offline","http":CODE}                         commits with that HTTP status
//   {"op":"online"}                                      navigations succeed again
// Every top-level navigation ends with NavigationCompleted, as the runtime's do. NavigateToString
// navigates to a data: address and shows about:blank as the source, as the runtime does.
// MIREL_STANDIN_FAIL set to "environment" or "controller" makes that creation fail. When the
// process ends the stand-in logs whether the shell's window still existed.
// Like the real runtime it answers the shell's calls asynchronously, through the message loop.
#include <windows.h>

#include <cstdlib>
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

// Passing -1 as the length makes the API count the terminating NUL, so the string gets n - 1
// characters: "ab" gives n = 3 and a string of 2. The second call writes all 3 bytes, and the last
// lands on the terminator that std::string already keeps behind its data. A null pointer and an
// empty text both give an empty string, so callers can pass optional COM strings straight in.
std::string utf8(const wchar_t* text) {
  if (!text) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// The reverse of utf8(), with the same counting: n includes the NUL. The length is in UTF-16 units
// and not in bytes, so a two-byte UTF-8 letter becomes one wchar_t. The text is read through
// c_str() up to the first NUL, so anything behind an embedded NUL is dropped.
std::wstring wide(const std::string& text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  return out;
}

// COM hands strings out in memory from the task allocator, which the receiver releases with
// CoTaskMemFree. The string getters below therefore return a fresh copy and never a pointer into a
// member. The size() + 1 takes the terminator along; a failed allocation gives null.
LPWSTR co_copy(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

std::string env(const char* name) {
  char buffer[2048];
  const DWORD n = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  // On success the call returns the length without the NUL; when the buffer is too small it
  // returns the size needed, which is at least sizeof buffer. The comparison tells the two apart:
  // up to 2047 characters are returned, and a longer value reads as empty, just like a variable
  // that is unset.
  return n && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// The file is opened and closed for each line, so a test can read what is there while the shell
// still runs. FILE_APPEND_DATA without general write access puts each write at the end of the
// file, and OPEN_ALWAYS creates the file on the first line. The line must bring its own newline.
void append(const std::string& path, const std::string& line) {
  // Plain system calls: this also runs while the process is ending, after the C++ runtime's
  // streams may be gone.
  HANDLE file =
      ::CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A log that cannot be opened loses the line silently; the shell under test gets no sign of it.
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

// Writes one event as one line: an indent of -1 keeps dump() from breaking it up. The replace
// handler matters because the default one throws on invalid UTF-8, and that exception would travel
// into the shell's COM call; bad bytes become U+FFFD instead. Without a log path nothing is
// written and the rest works as usual.
void record(const nlohmann::json& event) {
  const std::string path = env("MIREL_STANDIN_LOG");
  if (path.empty()) return;
  append(path, event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// Everything the stand-in does later runs from a timer on the shell's UI thread.
class scheduler {
 public:
  static scheduler& get() {
    static scheduler instance;  // one per process, as the runtime's UI thread affinity is
    return instance;
  }
  // The task runs on a later tick, never inside the call that queued it. A task that uses a COM
  // object must hold its own reference to it, as the callers do with AddRef before and Release at
  // the end of the lambda, because the shell may drop its own reference in between.
  void later(std::function<void()> task) {
    m_tasks.push_back(std::move(task));
    ensure_timer();
  }
  // One webview polls the commands at a time: the newest. `owner` stops its polling when it goes.
  void on_tick(const void* owner, std::function<void()> poll) {
    // Only the current poller may clear the poll. If webview A is followed by webview B and A is
    // destroyed afterwards, A's call arrives with an empty function while m_poller is B, and it is
    // ignored; without the check B would stop receiving commands.
    if (!poll && owner != m_poller) return;
    m_poller = poll ? owner : nullptr;
    m_poll = std::move(poll);
    ensure_timer();
  }
  // How far the commands file was read, across webviews.
  std::size_t& commands_read() { return m_read; }

 private:
  void ensure_timer() {
    // A timer without a window belongs to the thread that sets it, and its callback runs when that
    // thread dispatches messages. So the first call must come from the thread with the message
    // loop, and nothing happens while that loop stands still. It ticks about every 20 ms and is
    // not stopped again.
    if (!m_timer) m_timer = ::SetTimer(nullptr, 0, 20, &scheduler::tick);
  }
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    auto& self = get();
    std::deque<std::function<void()>> tasks;
    // Swapping the queue out first means that a task may call later() without changing the deque
    // being walked; what it adds runs on the next tick. Should a task run a message loop of its
    // own, a nested tick finds only new tasks and does not repeat these.
    tasks.swap(self.m_tasks);
    for (auto& t : tasks) t();
    // Commands are polled after the queued tasks, so a navigation the shell asked for before this
    // tick has taken effect before a command of the test is replayed.
    if (self.m_poll) self.m_poll();
  }
  UINT_PTR m_timer = 0;
  std::deque<std::function<void()>> m_tasks;
  std::function<void()> m_poll;
  // Kept only to compare with the owner passed to on_tick(); it is not dereferenced.
  const void* m_poller = nullptr;
  // A byte offset into the commands file. It lives here and not in the webview so that a webview
  // made later, say after a browser process failure, goes on behind the commands already replayed
  // and does not run them again.
  std::size_t m_read = 0;
};

// The shared IUnknown part of the COM objects here. A derived class names its interfaces in
// implements(), and QueryInterface answers with the one Base pointer for all of them. The
// destructor is protected so that objects are normally ended through Release(); they must be made
// with new, since the last Release() deletes them.
template <class Base>
class object : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || implements(riid)) {
      *out = static_cast<Base*>(this);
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
  // Every interface in Base's line of descent shares its address, so any of them may be asked.
  virtual bool implements(REFIID riid) const = 0;

 private:
  // Starts at 1: the code that calls new owns that reference and either releases it or passes it
  // on, as the getters do that store a new object in their out parameter. The count is a plain
  // integer without interlocking, so these objects belong on one thread.
  ULONG m_refs = 1;
};

// One object goes to all handlers of a navigation event, so a handler sees a cancellation made by
// an earlier one, and the last put_Cancel decides. start_navigation() reads cancelled() after
// firing and before its Release(), which may delete the object.
class navigation_args final : public object<ICoreWebView2NavigationStartingEventArgs_stub> {
 public:
  navigation_args(std::wstring uri, UINT64 id, bool user, bool redirected = false)
      : m_uri(std::move(uri)), m_id(id), m_user(user), m_redirected(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_copy(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = m_user ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    *v = m_redirected ? TRUE : FALSE;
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
    *id = m_id;
    return S_OK;
  }
  bool cancelled() const { return m_cancel; }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NavigationStartingEventArgs);
  }
  std::wstring m_uri;
  UINT64 m_id;
  bool m_user, m_redirected;
  BOOL m_cancel = FALSE;
};

class content_loading_args final : public object<ICoreWebView2ContentLoadingEventArgs_stub> {
 public:
  explicit content_loading_args(UINT64 id, bool error_page = false)
      : m_id(id), m_error_page(error_page) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    *v = m_error_page ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = m_id;
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ContentLoadingEventArgs);
  }
  UINT64 m_id;
  bool m_error_page;
};

// The HTTP status belongs to the second version of the interface, the other getters to the first.
// implements() accepts both, so a handler that is given the first can ask for the second.
class completed_args final : public object<ICoreWebView2NavigationCompletedEventArgs2_stub> {
 public:
  completed_args(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http)
      : m_id(id), m_success(success), m_status(status), m_http(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    *v = m_success ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    *v = m_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = m_id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* v) override {
    *v = m_http;
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NavigationCompletedEventArgs) ||
           IsEqualIID(riid, IID_ICoreWebView2NavigationCompletedEventArgs2);
  }
  UINT64 m_id;
  bool m_success;
  COREWEBVIEW2_WEB_ERROR_STATUS m_status;
  int m_http;
};

class process_failed_args final : public object<ICoreWebView2ProcessFailedEventArgs_stub> {
 public:
  explicit process_failed_args(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* v) override {
    *v = m_kind;
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ProcessFailedEventArgs);
  }
  COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

// The failures the tests raise, by the SDK's names.
const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS>& web_error_statuses() {
  static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> names = {
      {"UNKNOWN", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {"CERTIFICATE_COMMON_NAME_IS_INCORRECT",
       COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
      {"CERTIFICATE_EXPIRED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
      {"CERTIFICATE_IS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
      {"SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
      {"TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
      {"CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"REDIRECT_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
  };
  return names;
}

// Describes the download to the handler with its address; the MIME type and the disposition are
// fixed, whatever file name or content the command gave.
class download_operation final : public object<ICoreWebView2DownloadOperation_stub> {
 public:
  explicit download_operation(std::wstring uri) : m_uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_copy(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* type) override {
    *type = co_copy(L"application/octet-stream");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* text) override {
    *text = co_copy(L"attachment");
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2DownloadOperation);
  }
  std::wstring m_uri;
};

class deferral final : public object<ICoreWebView2Deferral_stub> {
 public:
  explicit deferral(std::function<void()> done) : m_done(std::move(done)) {}
  // Works once: the callback is moved out and the member cleared before it runs, so a second
  // Complete() finds it empty and returns E_UNEXPECTED. The explicit nullptr is needed because a
  // moved-from std::function is left in an unspecified state. The callback runs from the local
  // copy, so it does not depend on this object's member while it works.
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!m_done) return E_UNEXPECTED;
    auto done = std::move(m_done);
    m_done = nullptr;
    done();
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2Deferral);
  }
  std::function<void()> m_done;
};

// The event's arguments and, like the runtime, what happens once the handlers (or the deferral
// one of them took) are done: the outcome is logged and, unless cancelled, the file is written.
class download_args final : public object<ICoreWebView2DownloadStartingEventArgs_stub> {
 public:
  download_args(std::wstring uri, std::wstring proposed, std::string content)
      : m_uri(std::move(uri)), m_path(std::move(proposed)), m_content(std::move(content)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    *out = new download_operation(m_uri);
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
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = co_copy(m_path);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    // Assigning a null pointer to a std::wstring is undefined, so null is refused and the proposed
    // path stays.
    if (!path) return E_INVALIDARG;
    m_path = path;
    // Remembers that the shell chose the path itself. The log then shows that path; otherwise it
    // shows an empty one, which lets a test tell an untouched proposal from a decision.
    m_path_set = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = m_handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    m_handled = v;
    return S_OK;
  }
  // One deferral per event. The extra reference keeps the arguments alive until Complete(): the
  // count goes from 1 to 2 here, back to 1 when start_download() releases its own, and to 0 after
  // finish(). Whoever takes the deferral has to complete it, because only its callback logs the
  // outcome and gives that reference back.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (m_deferred) return E_UNEXPECTED;
    m_deferred = true;
    AddRef();
    *out = new deferral([this] {
      finish();
      Release();
    });
    return S_OK;
  }
  // After the handlers ran.
  void handlers_done() {
    // m_deferred stays true after Complete(), so a handler that takes a deferral and completes it
    // before returning does not cause a second finish() here.
    if (!m_deferred) finish();
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2DownloadStartingEventArgs);
  }
  // Reached once per download, from handlers_done() or from the deferral. The decision is logged
  // first, so cancelled downloads and files that cannot be created leave a line too. The handled
  // flag is only reported and has no influence on whether the file is written.
  void finish() {
    record({{"event", "download"},
            {"uri", utf8(m_uri.c_str())},
            {"deferred", m_deferred},
            {"cancelled", static_cast<bool>(m_cancel)},
            {"handled", static_cast<bool>(m_handled)},
            {"path", m_path_set ? utf8(m_path.c_str()) : std::string()}});
    if (m_cancel) return;
    // CREATE_ALWAYS replaces an existing file of that name. The folder must exist already, since
    // CreateFileW does not make one; if opening fails, the download ends without a file.
    HANDLE file = ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, m_content.data(), static_cast<DWORD>(m_content.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  std::wstring m_uri, m_path;
  std::string m_content;
  BOOL m_cancel = FALSE, m_handled = FALSE;
  bool m_path_set = false, m_deferred = false;
};

// Follows the same life as download_args: the handlers run, then handlers_done() finishes at once
// unless a deferral was taken, in which case Complete() does. The shell answers by calling
// Accept() and, for a prompt, put_ResultText().
class script_dialog_args final : public object<ICoreWebView2ScriptDialogOpeningEventArgs_stub> {
 public:
  script_dialog_args(std::wstring uri, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::string kind_name,
                     std::wstring message, std::wstring initial)
      : m_uri(std::move(uri)),
        m_kind(kind),
        m_kind_name(std::move(kind_name)),
        m_message(std::move(message)),
        m_default(std::move(initial)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
    *v = co_copy(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* v) override {
    *v = m_kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* v) override {
    *v = co_copy(m_message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    m_accepted = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* v) override {
    *v = co_copy(m_default);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* v) override {
    *v = co_copy(m_result);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR v) override {
    // Null counts as empty text. The result starts out empty and is not filled from the default
    // text, so a shell that wants a prompt's default returned has to put it here itself.
    m_result = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (m_deferred) return E_UNEXPECTED;
    m_deferred = true;
    // Keeps the arguments alive after open_script_dialog() has released them, until the deferral's
    // callback has logged the answer and released this reference.
    AddRef();
    *out = new deferral([this] {
      finish();
      Release();
    });
    return S_OK;
  }
  void handlers_done() {
    if (!m_deferred) finish();
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ScriptDialogOpeningEventArgs);
  }
  // The result text is logged as it was set, whether or not the dialog was accepted, so a test
  // should look at both values together.
  void finish() {
    record({{"event", "script-dialog"},
            {"kind", m_kind_name},
            {"uri", utf8(m_uri.c_str())},
            {"deferred", m_deferred},
            {"accepted", m_accepted},
            {"result", utf8(m_result.c_str())}});
  }
  std::wstring m_uri;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND m_kind;
  std::string m_kind_name;
  std::wstring m_message, m_default, m_result;
  bool m_accepted = false, m_deferred = false;
};

// The body of a replayed message is text, as if the page had posted a string. As JSON it is
// therefore a quoted string: the body hi comes back as "hi" with its quotes, and a body that is
// itself JSON comes back escaped inside a string, not as an object. TryGetWebMessageAsString
// returns it unchanged.
class message_args final : public object<ICoreWebView2WebMessageReceivedEventArgs_stub> {
 public:
  message_args(std::wstring source, std::wstring body)
      : m_source(std::move(source)), m_body(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_copy(m_source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = co_copy(wide(nlohmann::json(utf8(m_body.c_str())).dump()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = co_copy(m_body);
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2WebMessageReceivedEventArgs);
  }
  std::wstring m_source, m_body;
};

// The webview's settings: each put is logged; a get answers the runtime's default or what was put.
class settings final : public object<ICoreWebView2Settings4_stub> {
 public:
// Makes the getter and setter for one setting. The stringized name is the key in m_values and also
// the name in the log, so the spelling has to be that of the interface method. A put is recorded
// even if it does not change the value.
#define MIREL_STANDIN_SETTING(name, initial)                                \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* v) override {                  \
    *v = value(#name, initial);                                             \
    return S_OK;                                                            \
  }                                                                         \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL v) override {                   \
    m_values[#name] = v != FALSE;                                           \
    record({{"event", "setting"}, {"name", #name}, {"value", v != FALSE}}); \
    return S_OK;                                                            \
  }
  // The second argument is what a getter reports until the shell puts a value.
  // AreDefaultScriptDialogsEnabled also steers behaviour: open_script_dialog() asks it whether to
  // raise an event. The others are only stored and logged.
  MIREL_STANDIN_SETTING(IsScriptEnabled, true)
  MIREL_STANDIN_SETTING(IsWebMessageEnabled, true)
  MIREL_STANDIN_SETTING(AreDefaultScriptDialogsEnabled, true)
  MIREL_STANDIN_SETTING(IsStatusBarEnabled, true)
  MIREL_STANDIN_SETTING(AreDevToolsEnabled, true)
  MIREL_STANDIN_SETTING(AreDefaultContextMenusEnabled, true)
  MIREL_STANDIN_SETTING(AreHostObjectsAllowed, true)
  MIREL_STANDIN_SETTING(IsZoomControlEnabled, true)
  MIREL_STANDIN_SETTING(IsBuiltInErrorPageEnabled, true)
  MIREL_STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, true)
  MIREL_STANDIN_SETTING(IsPasswordAutosaveEnabled, false)
  MIREL_STANDIN_SETTING(IsGeneralAutofillEnabled, true)
#undef MIREL_STANDIN_SETTING

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2Settings) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings2) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings3) ||
           IsEqualIID(riid, IID_ICoreWebView2Settings4);
  }
  // Only settings that were put are in the map; for the rest the initial value passed in is
  // returned. A setting put to false is found and stays false even when its initial value is true.
  BOOL value(const char* name, bool initial) const {
    const auto found = m_values.find(name);
    return (found == m_values.end() ? initial : found->second) ? TRUE : FALSE;
  }
  std::map<std::string, bool> m_values;
};

// The collection and the item refer to each other, since a submenu item owns a collection of
// items. That is why the collection members that touch an item are defined below, after both
// classes are complete.
class menu_item;

class menu_items final : public object<ICoreWebView2ContextMenuItemCollection_stub> {
 public:
  ~menu_items() override;
  // Takes over the caller's reference and adds none: a new item arrives with a count of 1, and
  // from then on the collection has to release it, in its destructor or in RemoveValueAtIndex().
  void push(menu_item* item) { m_items.push_back(item); }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* n) override {
    *n = static_cast<UINT32>(m_items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 i, ICoreWebView2ContextMenuItem** out) override;
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 i) override;
  nlohmann::json describe() const;

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ContextMenuItemCollection);
  }
  std::vector<menu_item*> m_items;
};

class menu_item final : public object<ICoreWebView2ContextMenuItem_stub> {
 public:
  // "-" is a separator, an object a submenu.
  explicit menu_item(const nlohmann::json& spec) {
    if (spec.is_object()) {
      m_name = spec.value("name", "");
      m_kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU;
      m_children = new menu_items;
      for (const auto& child : spec.value("items", nlohmann::json::array()))
        m_children->push(new menu_item(child));
    } else if (spec.get<std::string>() == "-") {
      m_name = "separator";
      m_kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    } else {
      m_name = spec.get<std::string>();
    }
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override {
    *v = co_copy(wide(m_name));
    return S_OK;
  }
  // The commands carry no separate label, so the name serves as one.
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* v) override { return get_Name(v); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* v) override {
    *v = m_kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** out) override {
    // Only submenus have a collection; commands and separators report an error and leave the out
    // parameter alone. The returned collection is the live one with a reference added for the
    // caller, so a removal made through it shows up in the log.
    if (!m_children) return E_NOINTERFACE;
    m_children->AddRef();
    *out = m_children;
    return S_OK;
  }
  // The counterpart of the constructor: it gives back the form of the specification. A separator,
  // stored under the name "separator", becomes "-" again, and a submenu becomes an object with its
  // remaining items, so a test can compare the log directly with what it sent.
  nlohmann::json describe() const {
    if (m_children) return {{"name", m_name}, {"items", m_children->describe()}};
    return m_kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR ? "-" : m_name;
  }

 private:
  ~menu_item() override {
    if (m_children) m_children->Release();
  }
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ContextMenuItem);
  }
  std::string m_name;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND m_kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  menu_items* m_children = nullptr;
};

menu_items::~menu_items() {
  for (auto* item : m_items) item->Release();
}
HRESULT STDMETHODCALLTYPE menu_items::GetValueAtIndex(UINT32 i,
                                                      ICoreWebView2ContextMenuItem** out) {
  // The index is unsigned, so this one comparison covers every value out of range, and an empty
  // collection refuses index 0 too.
  if (i >= m_items.size()) return E_INVALIDARG;
  m_items[i]->AddRef();
  *out = m_items[i];
  return S_OK;
}
// Later items move down by one: from copy, -, paste, removing index 1 puts paste at index 1 and
// lowers the count to 2. A caller walking forwards must therefore stay at the same index after a
// removal, or walk from the end.
HRESULT STDMETHODCALLTYPE menu_items::RemoveValueAtIndex(UINT32 i) {
  if (i >= m_items.size()) return E_INVALIDARG;
  // Gives up the collection's reference only. If the shell still holds the item from
  // GetValueAtIndex(), the item lives on until the shell releases it.
  m_items[i]->Release();
  m_items.erase(m_items.begin() + i);
  return S_OK;
}
nlohmann::json menu_items::describe() const {
  auto out = nlohmann::json::array();
  for (const auto* item : m_items) out.push_back(item->describe());
  return out;
}

// Takes over the creator's reference to the collection and releases it in the destructor.
// get_MenuItems() hands out that same collection, so changes the shell makes are what
// open_context_menu() describes afterwards.
class menu_args final : public object<ICoreWebView2ContextMenuRequestedEventArgs_stub> {
 public:
  explicit menu_args(menu_items* items) : m_items(items) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    m_items->AddRef();
    *out = m_items;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    m_handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = m_handled;
    return S_OK;
  }
  bool handled() const { return m_handled; }

 private:
  ~menu_args() override { m_items->Release(); }
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2ContextMenuRequestedEventArgs);
  }
  menu_items* m_items;
  BOOL m_handled = FALSE;
};

// Tells a new-window handler which document the request came from. The name is left empty; only
// the source differs between requests.
class frame_info final : public object<ICoreWebView2FrameInfo_stub> {
 public:
  explicit frame_info(std::wstring source) : m_source(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    *name = co_copy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_copy(m_source);
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2FrameInfo);
  }
  std::wstring m_source;
};

class new_window_args final : public object<ICoreWebView2NewWindowRequestedEventArgs3_stub> {
 public:
  new_window_args(std::wstring uri, bool user, std::wstring frame_source)
      : m_uri(std::move(uri)), m_user(user), m_frame_source(std::move(frame_source)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_copy(m_uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // Only the fact that a webview was given is kept, without a reference to it. Putting null
    // takes the answer back.
    m_new_window = window != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    m_handled = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = m_handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = m_user ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
    *name = co_copy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override {
    *out = new frame_info(m_frame_source);
    return S_OK;
  }
  nlohmann::json outcome() const {
    return {{"event", "new-window"},
            {"uri", utf8(m_uri.c_str())},
            {"handled", static_cast<bool>(m_handled)},
            {"new-webview", m_new_window},
            {"popup", !m_handled && !m_new_window}};
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs) ||
           IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs2) ||
           IsEqualIID(riid, IID_ICoreWebView2NewWindowRequestedEventArgs3);
  }
  std::wstring m_uri;
  bool m_user;
  std::wstring m_frame_source;
  BOOL m_handled = FALSE;
  bool m_new_window = false;
};

// Holds the handlers of one event, with one reference each that is given back on remove() or in
// the destructor. Tokens count up from 1 and are not reused, so a stale token cannot hit a newer
// handler. The map is ordered by token, and fire() therefore calls the handlers in the order they
// were added.
template <class Handler>
class handler_list {
 public:
  ~handler_list() {
    for (auto& [token, h] : m_handlers) h->Release();
  }
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    if (!h || !token) return E_POINTER;
    h->AddRef();
    token->value = ++m_next;
    m_handlers[token->value] = h;
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    auto found = m_handlers.find(token.value);
    // An unknown or already removed token is ignored and still answered with success.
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

// Receives work from two sides: the shell's calls are logged and answered through the scheduler,
// and poll_commands() turns the test's commands into events. Both meet in start_navigation(),
// which fires the navigation events and keeps m_source current. The events run synchronously, so
// the arguments can be read for the shell's decision directly after fire().
class webview final : public object<ICoreWebView2_11_stub> {
 public:
  webview() : m_serial(++serials()) {
    // Takes over polling from an earlier webview. The lambda holds a bare pointer without a
    // reference, as a reference would keep the webview alive for good; the destructor has to
    // withdraw it instead.
    scheduler::get().on_tick(this, [this] { poll_commands(); });
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    m_settings->AddRef();
    *out = m_settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* h, EventRegistrationToken* t) override {
    return m_context_menu.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken t) override {
    return m_context_menu.remove(t);
  }
  ~webview() override {
    // Must happen while the object still exists, or the next tick would call into freed memory. If
    // a newer webview already polls, the scheduler leaves that one in place.
    scheduler::get().on_tick(this, nullptr);
    m_settings->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_copy(m_source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Logged before the check, so that a test also sees calls on a webview whose browser process
    // has failed, marked with "dead". Such a call returns an error and queues nothing.
    record({{"event", "navigate"}, {"uri", utf8(uri)}, {"view", m_serial}, {"dead", m_dead}});
    if (m_dead) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // Copied because the caller's buffer need only last for this call, while the navigation starts
    // on a later tick. The reference taken next does the same for the webview itself.
    std::wstring target(uri);
    AddRef();
    scheduler::get().later([this, target] {
      start_navigation(target, false);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    record({{"event", "navigate-to-string"},
            {"html", utf8(html)},
            {"view", m_serial},
            {"dead", m_dead}});
    if (m_dead) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    AddRef();
    scheduler::get().later([this] {
      // The shell's HTML goes only into the log. The navigation uses this one fixed address
      // whatever the HTML was, and what counts about it in start_navigation() is the data: prefix:
      // it makes the source about:blank and keeps the navigation from failing while offline.
      start_navigation(L"data:text/html;charset=utf-8;base64,PCFET0NUWVBFIGh0bWw+", false);
      Release();
    });
    return S_OK;
  }
  // From here on the add and remove methods pass straight through to a list per event. Each list
  // numbers its own tokens, so the same value can occur for two events and a token must go back to
  // the remove method of the event it came from.
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return m_completed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return m_completed.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return m_process_failed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override {
    return m_process_failed.remove(t);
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
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return m_content_loading.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override {
    return m_content_loading.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return m_downloads.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override {
    return m_downloads.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return m_script_dialogs.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken t) override {
    return m_script_dialogs.remove(t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return m_new_windows.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override {
    return m_new_windows.remove(t);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    // The index doubles as the script's identifier: the first script gets 0, and the completion
    // handler receives it as the text "0". Scripts are recorded, not run.
    const int index = m_scripts++;
    record({{"event", "add-script"}, {"index", index}, {"script", utf8(script)}});
    if (done) {
      // The handler is needed again on a later tick, after this call has returned, so it gets its
      // own reference, released once it has been invoked.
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
    // The source is logged along with the script to show which document was current at the time of
    // the call, for example whether a script was sent before or after a navigation took effect.
    record({{"event", "execute-script"},
            {"script", utf8(script)},
            {"source", utf8(m_source.c_str())}});
    if (done) {
      done->AddRef();
      scheduler::get().later([done] {
        // The script is not run, so the answer is the JSON text null, which is also what a script
        // without a result gives.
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
  bool implements(REFIID riid) const override {
    const IID* versions[] = {&IID_ICoreWebView2,    &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                             &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5, &IID_ICoreWebView2_6,
                             &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8, &IID_ICoreWebView2_9,
                             &IID_ICoreWebView2_10, &IID_ICoreWebView2_11};
    const std::string limit = env("MIREL_STANDIN_WEBVIEW_VERSION");
    // Unset means the newest version known here. Text that is not a number makes atoi return 0,
    // and then no webview interface is offered at all.
    const int newest = limit.empty() ? 11 : std::atoi(limit.c_str());
    // Entry i stands for version i + 1, so a limit of 3 compares entries 0 to 2: ICoreWebView2, _2
    // and _3. A query for _4 then fails with E_NOINTERFACE. A limit above 11 has no further
    // effect.
    for (int i = 0; i < newest && i < 11; ++i)
      if (IsEqualIID(riid, *versions[i])) return true;
    return false;
  }

  void open_context_menu(const nlohmann::json& command) {
    auto* items = new menu_items;
    for (const auto& spec : command.value("items", nlohmann::json::array()))
      items->push(new menu_item(spec));
    // The arguments now own the collection, yet items stays usable until args is released. The
    // record must therefore come before that Release(), and after fire(), when the shell has made
    // its removals.
    auto* args = new menu_args(items);
    m_context_menu.fire(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args));
    record({{"event", "context-menu"}, {"items", items->describe()}, {"handled", args->handled()}});
    args->Release();
  }

  // Returns false when the shell cancelled it. A top-level navigation that is no download
  // commits: its document becomes the source.
  // Redirects start again with the same id, as the runtime's do.
  bool start_navigation(const std::wstring& target, bool frame, bool download = false,
                        bool user = false, const std::vector<std::wstring>& redirects = {}) {
    // One id for the whole navigation. It is taken before the loop so that all redirects, and
    // later ContentLoading and NavigationCompleted, carry the same number, by which the shell can
    // match them. Frame navigations draw from the same counter.
    const UINT64 id = ++m_navigations;
    bool cancelled = false;
    // Hop 0 is the target and hop n is redirects[n - 1]. For target A with redirects B and C the
    // event is raised for A, B and C, the last two marked as redirected. Cancelling B ends the
    // loop, and C is not raised.
    for (std::size_t hop = 0; hop <= redirects.size() && !cancelled; ++hop) {
      const std::wstring& uri = hop ? redirects[hop - 1] : target;
      auto* args = new navigation_args(uri, id, user, hop > 0);
      if (frame)
        m_frame_navigation.fire(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
      else
        m_navigation.fire(static_cast<ICoreWebView2*>(this),
                          static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
      cancelled = args->cancelled();
      // Written after the handlers ran, because the line contains their decision. Whatever the
      // shell logs from inside its handler, such as a Navigate call, therefore stands before this
      // line.
      record({{"event", "navigation-starting"},
              {"uri", utf8(uri.c_str())},
              {"frame", frame},
              {"redirected", hop > 0},
              {"cancelled", cancelled}});
      args->Release();
    }
    // Frames and downloads end here: no ContentLoading, no NavigationCompleted, and the top-level
    // source stays as it was.
    if (frame || download) return !cancelled;
    if (cancelled) {
      // m_source has not been changed yet, so the completion is logged with the address of the
      // document that stays in place, not with the cancelled one.
      complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
      return false;
    }
    // Only web addresses fail while "offline"; the error page's data: document always shows.
    const bool web = target.starts_with(L"https:") || target.starts_with(L"http:");
    // Offline has two forms. Without an HTTP code the connection fails and an error page loads;
    // with one, for example 503, the server's own page loads, so this is false and ContentLoading
    // does not report an error page.
    const bool fails = web && m_offline && !m_offline_http;
    // Set before ContentLoading is raised, so that a handler asking for the source gets the new
    // document. A failed navigation changes it as well, to the address that failed.
    m_source = target.starts_with(L"data:") ? L"about:blank" : target;
    auto* loading = new content_loading_args(id, fails);
    m_content_loading.fire(static_cast<ICoreWebView2*>(this),
                           static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading));
    loading->Release();
    // Three endings: a connection failure with its status and HTTP 0; an HTTP error with status
    // UNKNOWN and its code; and success with 200 for web addresses and 0 for others, such as
    // data:. Callers should test the success flag, as UNKNOWN appears in both of the last two.
    if (fails)
      complete(id, false, m_offline_status, 0);
    else if (web && m_offline)
      complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, m_offline_http);
    else
      complete(id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, web ? 200 : 0);
    return true;
  }

  void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
    // Logged before the event is raised, so this line comes ahead of anything the shell does in
    // response, such as navigating to an error page of its own.
    record({{"event", "navigation-completed"},
            {"uri", utf8(m_source.c_str())},
            {"success", success},
            {"status", static_cast<int>(status)},
            {"http", http}});
    auto* args = new completed_args(id, success, status, http);
    m_completed.fire(static_cast<ICoreWebView2*>(this),
                     static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    args->Release();
  }

  void fail_process(const std::string& kind) {
    static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
        {"browser", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
        {"render", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
        {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
        {"frame", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    };
    const auto found = kinds.find(kind);
    // An unknown kind is skipped without a log line or an event.
    if (found == kinds.end()) return;
    record({{"event", "process-failed"}, {"kind", kind}, {"view", m_serial}});
    // The browser process takes the webview with it, as the runtime's does.
    if (found->second == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) m_dead = true;
    // By now m_dead is set if the browser failed, so a handler that reacts by navigating this same
    // webview already gets the error.
    auto* args = new process_failed_args(found->second);
    m_process_failed.fire(static_cast<ICoreWebView2*>(this),
                          static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    args->Release();
  }

  // Numbers the webviews from 1. The number appears in the log as "view", which lets a test tell
  // calls on a replacement webview from calls on the one that died.
  static int& serials() {
    static int count = 0;  // webviews made in this process
    return count;
  }

  void start_download(const nlohmann::json& command) {
    std::wstring uri = wide(command.value("uri", ""));
    const std::string via = command.value("via", "link");
    std::vector<std::wstring> redirects;
    for (const auto& r : command.value("redirects", nlohmann::json::array()))
      if (r.is_string()) redirects.push_back(wide(r.get<std::string>()));
    // For a navigation or a frame the shell first sees NavigationStarting and may cancel there;
    // then DownloadStarting is not raised. A "link" download skips this step, since the condition
    // stops at the comparison of via.
    if ((via == "navigation" || via == "frame") &&
        !start_navigation(uri, via == "frame", true, false, redirects))
      return;
    // The download event names the final address: with redirects B and C the shell is told C,
    // although the navigation began at the target.
    if (!redirects.empty()) uri = redirects.back();
    // Joined with a backslash, so the folder is given without one at its end: C:\d and a.txt make
    // C:\d\a.txt. Without a name in the command the file is called "download".
    const std::wstring proposed =
        wide(env("MIREL_STANDIN_DOWNLOADS")) + L"\\" + wide(command.value("name", "download"));
    auto* args = new download_args(uri, proposed, command.value("content", ""));
    m_downloads.fire(static_cast<ICoreWebView2*>(this),
                     static_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
    // Must follow fire(), as it settles the download with whatever the handlers put. If one of
    // them took a deferral this does nothing, and the Release() below leaves the object to the
    // deferral.
    args->handlers_done();
    args->Release();
  }

  void open_script_dialog(const nlohmann::json& command) {
    static const std::map<std::string, COREWEBVIEW2_SCRIPT_DIALOG_KIND> kinds = {
        {"alert", COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT},
        {"confirm", COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM},
        {"prompt", COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT},
        {"beforeunload", COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD},
    };
    const std::string kind = command.value("kind", "alert");
    const auto found = kinds.find(kind);
    if (found == kinds.end()) return;
    BOOL defaults = TRUE;
    // Asks the same settings object the shell writes to, so the shell's own put decides which way
    // this goes. While the default dialogs are on, one line is logged and no event is raised, even
    // if handlers are registered.
    m_settings->get_AreDefaultScriptDialogsEnabled(&defaults);
    if (defaults) {
      record({{"event", "script-dialog"}, {"kind", kind}, {"default-dialog", true}});
      return;
    }
    const auto uri = command.find("uri");
    auto* args = new script_dialog_args(
        uri != command.end() && uri->is_string() ? wide(uri->get<std::string>()) : m_source,
        found->second, kind, wide(command.value("message", "")),
        wide(command.value("default", "")));
    m_script_dialogs.fire(static_cast<ICoreWebView2*>(this),
                          static_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(args));
    args->handlers_done();
    args->Release();
  }

  void request_new_window(const nlohmann::json& command) {
    const auto frame = command.find("frame");
    auto* args = new new_window_args(
        wide(command.value("uri", "")), command.value("gesture", false),
        frame != command.end() && frame->is_string() ? wide(frame->get<std::string>()) : m_source);
    m_new_windows.fire(static_cast<ICoreWebView2*>(this),
                       static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    // These arguments offer no deferral, so the shell's decision is complete when fire() returns
    // and can be logged at once.
    record(args->outcome());
    args->Release();
  }

  void poll_commands() {
    const std::string path = env("MIREL_STANDIN_COMMANDS");
    if (path.empty()) return;
    // Opened anew on each tick, so the file may be created after the shell has started. Binary
    // mode is needed for the byte offset: text mode would turn CR LF into one character and the
    // count below would fall behind. A CR left at the end of a line is white space to the JSON
    // parser.
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::size_t& m_read = scheduler::get().commands_read();
    in.seekg(static_cast<std::streamoff>(m_read));
    std::string line;
    while (std::getline(in, line)) {
      // getline() sets eof when it runs out of data before a newline. The offset is not advanced,
      // so the next tick reads the line again from its start, when the test may have finished it.
      // A command without a newline at its end is therefore not executed.
      if (in.eof()) break;  // a line still being written
      // The 1 is the newline that getline() removed: {"op":"online"} has 15 characters and
      // advances the offset by 16. This happens before the command is parsed and run, so a
      // malformed line is passed over once and not met again on each tick.
      m_read += line.size() + 1;
      // With exceptions switched off, bad JSON gives a discarded value, which the next line skips
      // together with values that are not objects.
      const auto command = nlohmann::json::parse(line, nullptr, false);
      if (command.is_discarded() || !command.is_object()) continue;
      const std::string op = command.value("op", "");
      if (op == "message") {
        auto* args =
            new message_args(wide(command.value("source", "")), wide(command.value("body", "")));
        // Logged before the handlers run, so the shell's replies to the message follow this line
        // in the log.
        record({{"event", "replay-message"}, {"source", command.value("source", "")}});
        m_messages.fire(static_cast<ICoreWebView2*>(this),
                        static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
        args->Release();
      } else if (op == "navigate") {
        start_navigation(wide(command.value("uri", "")), command.value("frame", false), false,
                         command.value("gesture", false));
      } else if (op == "download") {
        start_download(command);
      } else if (op == "context-menu") {
        open_context_menu(command);
      } else if (op == "script-dialog") {
        open_script_dialog(command);
      } else if (op == "new-window") {
        request_new_window(command);
      } else if (op == "process-failed") {
        fail_process(command.value("kind", ""));
      } else if (op == "offline") {
        // Without a status, or with one that is not in the table, the failure is UNKNOWN.
        const auto status = web_error_statuses().find(command.value("status", "UNKNOWN"));
        m_offline = true;
        m_offline_status = status == web_error_statuses().end()
                               ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                               : status->second;
        // Set on every "offline" command, so one without "http" also clears the code of an earlier
        // one and switches back to connection failures.
        m_offline_http = command.value("http", 0);
      } else if (op == "online") {
        m_offline = false;
      }
    }
  }

  // The address of the current top-level document, as the shell sees it through get_Source(). Only
  // start_navigation() changes it.
  std::wstring m_source = L"about:blank";
  int m_scripts = 0;
  UINT64 m_navigations = 0;
  int m_serial;
  bool m_dead = false;
  bool m_offline = false;
  COREWEBVIEW2_WEB_ERROR_STATUS m_offline_status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int m_offline_http = 0;
  handler_list<ICoreWebView2NavigationCompletedEventHandler> m_completed;
  handler_list<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
  handler_list<ICoreWebView2NavigationStartingEventHandler> m_navigation, m_frame_navigation;
  handler_list<ICoreWebView2WebMessageReceivedEventHandler> m_messages;
  handler_list<ICoreWebView2ContentLoadingEventHandler> m_content_loading;
  handler_list<ICoreWebView2DownloadStartingEventHandler> m_downloads;
  handler_list<ICoreWebView2ContextMenuRequestedEventHandler> m_context_menu;
  // Created with the webview, which keeps the first reference until its destructor. The shell gets
  // references of its own and may hold the settings longer than the webview.
  settings* m_settings = new settings;
  handler_list<ICoreWebView2NewWindowRequestedEventHandler> m_new_windows;
  handler_list<ICoreWebView2ScriptDialogOpeningEventHandler> m_script_dialogs;
};

class controller final : public object<ICoreWebView2Controller_stub> {
 public:
  // Takes the first reference to the new webview and gives it back in the destructor. The webview
  // can outlive the controller if the shell still holds it.
  controller() : m_webview(new webview) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    m_webview->AddRef();
    *out = m_webview;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Only the size is logged, not the position. The bounds are not stored, and get_Bounds()
    // answers with an empty rectangle.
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
    // Closing is only recorded. The webview stays as it is until the last reference to it is
    // released.
    record({{"event", "close"}});
    return S_OK;
  }

 private:
  ~controller() override { m_webview->Release(); }
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2Controller);
  }
  webview* m_webview;
};

class environment final : public object<ICoreWebView2Environment_stub> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    // The title is read during the call and not in the task, so the log shows what the window was
    // called when the shell asked for the controller. If the text cannot be read the title stays
    // empty.
    wchar_t title[256] = L"";
    ::GetWindowTextW(parent, title, 256);
    record({{"event", "controller"}, {"window-title", utf8(title)}});
    if (!done) return E_POINTER;
    done->AddRef();
    scheduler::get().later([done] {
      // Read when the answer is due, not when the request was made. A failure passes null for the
      // controller, so the handler has to check the result before using the pointer.
      if (env("MIREL_STANDIN_FAIL") == "controller") {
        done->Invoke(E_FAIL, nullptr);
      } else {
        auto* made = new controller;
        done->Invoke(S_OK, made);
        // Gives up the creator's reference. If the handler did not take one of its own, the
        // controller is destroyed here and releases its webview in turn.
        made->Release();
      }
      done->Release();
    });
    return S_OK;
  }

 private:
  bool implements(REFIID riid) const override {
    return IsEqualIID(riid, IID_ICoreWebView2Environment);
  }
};

}  // namespace

// The undecorated export keeps the loader's function name, under which the shell has to find it.
// The folders are logged, with null written as an empty string, and the options are ignored. The
// handler is not called from within this call; it gets the environment, or the failure, on a later
// tick.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  record({{"event", "environment"},
          {"browser-folder", browser_folder ? utf8(browser_folder) : std::string()},
          {"user-data-folder", user_data_folder ? utf8(user_data_folder) : std::string()}});
  if (!done) return E_POINTER;
  done->AddRef();
  scheduler::get().later([done] {
    if (env("MIREL_STANDIN_FAIL") == "environment") {
      done->Invoke(E_ACCESSDENIED, nullptr);
    } else {
      auto* made = new environment;
      done->Invoke(S_OK, made);
      // The environment survives only if the handler added a reference of its own; the same rule
      // holds for the controller it makes.
      made->Release();
    }
    done->Release();
  });
  return S_OK;
}

namespace {

// Called by EnumWindows for one top-level window after another: TRUE goes on to the next, FALSE
// ends the search. The windows of all processes come by, so the process id is compared as well as
// the class name; otherwise a second shell running at the same time would count as this one's
// window. If nothing matches, the caller's bool stays false.
BOOL CALLBACK find_shell_window(HWND window, LPARAM found) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t name[64] = L"";
  ::GetClassNameW(window, name, 64);
  if (process != ::GetCurrentProcessId() || std::wstring(name) != L"mirel.window") return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

}  // namespace

// The shell ends in order by leaving its loop and destroying its window before the process ends;
// a process cut short (std::exit from a callback, a crash) still has it here.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // Only the detach is of interest; the other notifications just succeed. At this point the code
  // may use little beyond simple system calls, which is why record() relies on append() and not on
  // a stream.
  if (reason == DLL_PROCESS_DETACH) {
    bool window = false;
    ::EnumWindows(&find_shell_window, reinterpret_cast<LPARAM>(&window));
    record({{"event", "unload"}, {"window", window}});
  }
  return TRUE;
}

// Reports a version without looking at the browser folder, so a shell that uses this call to see
// whether a runtime is installed finds one. The text is allocated as in the other getters and is
// released by the caller.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = co_copy(L"0.0.0.0 stand-in");
  return S_OK;
}
