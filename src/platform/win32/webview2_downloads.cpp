// Downloads of one webview: the download gate and the save dialog.
#include "platform/win32/webview2_downloads.hpp"

#include <commdlg.h>

#include <WebView2.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/com.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

// Asks the user where to save a download, starting in the folder WebView2 proposes (the user's
// downloads folder) with the file name it proposes, which it has already stripped of any path.
// The dialog asks before replacing a file. Nothing when the user cancels.
std::optional<std::wstring> ask_save_path(HWND owner, const std::wstring& proposed) {
  // Splits at the last separator of either kind: "C:\Users\me\a.pdf" gives the folder
  // "C:\Users\me" and the name "a.pdf". An empty proposal, or one ending in a separator, leaves no
  // name and falls back to "download" below.
  const auto slash = proposed.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : proposed.substr(0, slash);
  std::wstring name = slash == std::wstring::npos ? proposed : proposed.substr(slash + 1);
  if (name.empty() || name == L"." || name == L"..") name = L"download";
  std::vector<wchar_t> file(32768, L'\0');  // the longest path Windows takes
  // wstring::copy writes no terminator; stopping at 32767 characters leaves the last of the
  // buffer's zeros to end the string.
  name.copy(file.data(), std::min(name.size(), file.size() - 1));
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  // The list of filters ends with two zeros: the one written here and the literal's own.
  dialog.lpstrFilter = L"All files\0*.*\0";
  // The buffer works both ways: it carries the suggested name in and the chosen full path out.
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN |
                 OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  // Zero means a cancel or a dialog that failed; either way the caller gets no path and the
  // download is cancelled.
  if (!::GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::wstring(file.data());
}

}  // namespace

// A download let through the gate, waiting for the save dialog; WebView2 holds it until the
// deferral completes.
struct webview2_downloads::pending {
  com_ptr<ICoreWebView2DownloadStartingEventArgs> args;
  com_ptr<ICoreWebView2Deferral> deferral;

  // Runs once for each download held. The result is set before Complete, since completing the
  // deferral lets WebView2 act on what the arguments then say.
  void finish(const std::optional<std::wstring>& path) {
    if (path) {
      args->put_ResultFilePath(path->c_str());
      args->put_Handled(TRUE);
    } else {
      args->put_Cancel(TRUE);
    }
    deferral->Complete();
  }
};

webview2_downloads::webview2_downloads(HWND owner, std::string app_origin)
    : m_owner(owner), m_gate(std::move(app_origin)) {}

webview2_downloads::~webview2_downloads() { close(); }

void webview2_downloads::navigation_starting(std::uint64_t id, std::string_view uri, bool allowed) {
  m_gate.navigation_starting(id, uri, allowed);
}

void webview2_downloads::frame_navigation_starting(std::string_view uri) {
  m_gate.frame_navigation_starting(uri);
}

// The handlers hold only a weak pointer, so a subscription does not keep this object alive, and
// they are not removed by token: they find the object gone instead.
bool webview2_downloads::subscribe(ICoreWebView2* webview,
                                   const std::shared_ptr<webview2_downloads>& self) {
  EventRegistrationToken token{};
  auto loading = make_callback<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*,
                               ICoreWebView2ContentLoadingEventArgs*>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      [weak = std::weak_ptr(self)](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        if (auto s = weak.lock()) s->m_gate.document_committed();
        return S_OK;
      });
  if (FAILED(webview->add_ContentLoading(loading.get(), &token))) return false;
  com_ptr<ICoreWebView2_4> downloads;
  // DownloadStarting belongs to this later interface, so a runtime without it fails here.
  if (FAILED(webview->QueryInterface(IID_ICoreWebView2_4,
                                     reinterpret_cast<void**>(downloads.out()))) ||
      !downloads)
    return false;
  auto download = make_callback<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                ICoreWebView2DownloadStartingEventArgs*>(
      IID_ICoreWebView2DownloadStartingEventHandler,
      [weak = std::weak_ptr(self)](ICoreWebView2* sender,
                                   ICoreWebView2DownloadStartingEventArgs* args) {
        if (!args) return S_OK;
        auto s = weak.lock();
        if (!s || s->m_closed) {
          // Returning without an answer would let WebView2 go ahead with the download by itself.
          args->put_Cancel(TRUE);
          return S_OK;
        }
        s->on_starting(sender, args);
        return S_OK;
      });
  return SUCCEEDED(downloads->add_DownloadStarting(download.get(), &token));
}

void webview2_downloads::on_starting(ICoreWebView2* sender,
                                     ICoreWebView2DownloadStartingEventArgs* args) {
  std::string uri, document;
  com_ptr<ICoreWebView2DownloadOperation> operation;
  co_text text, source;
  if (SUCCEEDED(args->get_DownloadOperation(operation.out())) && operation &&
      SUCCEEDED(operation->get_Uri(text.out())) && text.get())
    uri = to_utf8(text.get());
  if (sender && SUCCEEDED(sender->get_Source(source.out())) && source.get())
    document = to_utf8(source.get());
  // An address that could not be read goes to the gate as an empty string. The count leaves out
  // this download: two waiting and one in the dialog make 3.
  const auto decided = m_gate.admit(uri, document, held());
  auto waiting = std::make_unique<pending>();
  if (decided.verdict == toolkit::download_verdict::offer) {
    // The event only lends its arguments; this reference keeps them until the dialog has been
    // answered.
    args->AddRef();
    waiting->args = com_ptr<ICoreWebView2DownloadStartingEventArgs>::adopt(args);
    if (FAILED(args->GetDeferral(waiting->deferral.out())) || !waiting->deferral)
      waiting->args = {};
  } else {
    toolkit::report_refusal(decided.verdict, decided.address);
  }
  // No arguments here means either a refusal or a deferral that could not be had; both are
  // cancelled within the event.
  if (!waiting->args) {
    args->put_Cancel(TRUE);
    return;
  }
  // The dialog runs its own message loop: not inside WebView2's event, but from a message.
  m_waiting.push_back(std::move(waiting));
  ::PostMessageW(m_owner, ask_downloads_message, 0, 0);
}

// An open dialog's message loop can deliver ask_downloads_message again. That inner call finds
// m_dialog_open set and returns, and the outer loop takes up the new download after the dialog
// closes. Later messages may then find the queue empty.
void webview2_downloads::ask_waiting(const std::shared_ptr<webview2_downloads>& self) {
  if (!self) return;
  // One save dialog at a time; a download that arrives meanwhile waits for the next.
  while (!self->m_dialog_open && !self->m_waiting.empty()) {
    // Taken off the queue before the dialog opens, so a close() during it cannot finish this
    // download as well.
    const std::unique_ptr<pending> next = std::move(self->m_waiting.front());
    self->m_waiting.pop_front();
    std::optional<std::wstring> path;
    if (!self->m_closed && ::IsWindow(self->m_owner)) {
      co_text proposed;
      next->args->get_ResultFilePath(proposed.out());
      self->m_dialog_open = true;
      path = ask_save_path(self->m_owner, proposed.get() ? proposed.get() : L"");
      self->m_dialog_open = false;
    }
    // Checked again because close() may have run inside the dialog's message loop; a path picked
    // by then is dropped.
    next->finish(self->m_closed ? std::nullopt : path);
  }
}

void webview2_downloads::close() {
  // Stays set, so downloads starting later are cancelled in the event handler. A second call, as
  // from the destructor, finds the queue empty.
  m_closed = true;
  for (auto& d : m_waiting) d->finish(std::nullopt);
  m_waiting.clear();
}

}  // namespace mirel::win32
