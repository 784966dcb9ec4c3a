// A page's script dialogs on WebView2, shown by the shell within the dialog bound.
#include "platform/win32/webview2_dialogs.hpp"

#include <WebView2.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/com.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

namespace mirel::win32 {

namespace {

// The same title as on Linux; only the page's own origin gets this far (a frame of another
// origin is refused), but the title stays as plain as the other backend's.
constexpr wchar_t dialog_title[] = L"Message from the page";

std::wstring text_of(HRESULT hr, const co_text& text) {
  return SUCCEEDED(hr) && text.get() ? std::wstring(text.get()) : std::wstring();
}

// An in-memory dialog template: a message, a text field, OK and Cancel.
class prompt_template {
 public:
  prompt_template(const std::wstring& title, const std::wstring& message) {
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    dword(0);
    word(4);  // items
    words({0, 0, 260, 96});
    word(0);  // no menu
    word(0);  // the dialog class
    text(title);
    word(9);
    text(L"Segoe UI");
    item(SS_LEFT | SS_NOPREFIX, {7, 7, 246, 40}, message_id, 0x0082, message);
    item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {7, 52, 246, 14}, edit_id, 0x0081, L"");
    item(BS_DEFPUSHBUTTON | WS_TABSTOP, {146, 74, 50, 14}, IDOK, 0x0080, L"OK");
    item(BS_PUSHBUTTON | WS_TABSTOP, {203, 74, 50, 14}, IDCANCEL, 0x0080, L"Cancel");
  }
  const DLGTEMPLATE* get() const noexcept {
    return reinterpret_cast<const DLGTEMPLATE*>(m_words.data());
  }
  static constexpr int message_id = 100, edit_id = 101;

 private:
  void word(WORD w) { m_words.push_back(w); }
  void dword(DWORD d) {
    word(LOWORD(d));
    word(HIWORD(d));
  }
  void words(std::initializer_list<short> ws) {
    for (const short w : ws) word(static_cast<WORD>(w));
  }
  void text(const std::wstring& s) {
    for (const wchar_t c : s) word(static_cast<WORD>(c));
    word(0);
  }
  void item(DWORD style, std::initializer_list<short> box, int id, WORD atom,
            const std::wstring& title) {
    if (m_words.size() % 2) word(0);  // items start on a DWORD boundary
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    words(box);
    word(static_cast<WORD>(id));
    word(0xFFFF);
    word(atom);
    text(title);
    word(0);  // no creation data
  }
  std::vector<WORD> m_words;
};

struct prompt_state {
  const std::wstring* initial;
  std::wstring answer;
};

INT_PTR CALLBACK prompt_procedure(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<prompt_state*>(l);
      ::SetWindowLongPtrW(dialog, DWLP_USER, l);
      ::SetDlgItemTextW(dialog, prompt_template::edit_id, state->initial->c_str());
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        auto* state = reinterpret_cast<prompt_state*>(::GetWindowLongPtrW(dialog, DWLP_USER));
        HWND edit = ::GetDlgItem(dialog, prompt_template::edit_id);
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(
            ::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
        state->answer = std::move(text);
        ::EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// A prompt's text field in a dialog of its own, since a message box takes no text; nothing when
// the user cancels.
std::optional<std::wstring> ask_text(HWND owner, const std::wstring& title,
                                     const std::wstring& message, const std::wstring& initial) {
  const prompt_template form(title, message);
  prompt_state state{&initial, {}};
  const INT_PTR answer =
      ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), form.get(), owner, &prompt_procedure,
                                reinterpret_cast<LPARAM>(&state));
  if (answer != IDOK) return std::nullopt;
  return state.answer;
}

}  // namespace

// A dialog let through the bound, waiting to be shown; WebView2 holds the page until the
// deferral completes.
struct script_dialogs::waiting {
  com_ptr<ICoreWebView2ScriptDialogOpeningEventArgs> args;
  com_ptr<ICoreWebView2Deferral> deferral;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;

  // Accepting is OK (or Leave): confirm true, prompt the text; anything else is dismissed.
  void finish(bool accept, const std::optional<std::wstring>& text = std::nullopt) {
    if (accept && text) args->put_ResultText(text->c_str());
    if (accept) args->Accept();
    deferral->Complete();
  }
};

script_dialogs::script_dialogs(HWND owner, const toolkit::input_tracker& input)
    : m_owner(owner), m_input(&input) {}

script_dialogs::~script_dialogs() { close(); }

void script_dialogs::close() {
  m_input = nullptr;
  if (auto w = std::move(m_waiting)) w->finish(false);
}

bool script_dialogs::subscribe(ICoreWebView2* webview,
                               const std::shared_ptr<script_dialogs>& self) {
  com_ptr<ICoreWebView2Settings> settings;
  if (FAILED(webview->get_Settings(settings.out())) || !settings ||
      FAILED(settings->put_AreDefaultScriptDialogsEnabled(FALSE)))
    return false;
  auto opening = make_callback<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*,
                               ICoreWebView2ScriptDialogOpeningEventArgs*>(
      IID_ICoreWebView2ScriptDialogOpeningEventHandler,
      [weak = std::weak_ptr(self)](ICoreWebView2* sender,
                                   ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        // Left unanswered, the runtime dismisses it: what a gone window's dialog should get.
        if (auto s = weak.lock(); s && args) s->on_opening(sender, args);
        return S_OK;
      });
  EventRegistrationToken token{};
  return SUCCEEDED(webview->add_ScriptDialogOpening(opening.get(), &token));
}

void script_dialogs::on_opening(ICoreWebView2* sender,
                                ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  co_text asking, top;
  const std::wstring asking_document = text_of(args->get_Uri(asking.out()), asking);
  const std::wstring top_document =
      sender ? text_of(sender->get_Source(top.out()), top) : std::wstring();
  const auto asker = toolkit::dialog_asker_of(to_utf8(asking_document), to_utf8(top_document));
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  const auto verdict =
      m_input ? m_bound.admit(asker, m_input->last_press()) : toolkit::dialog_verdict::refuse_busy;
  if (verdict != toolkit::dialog_verdict::show) {
    toolkit::report_refusal(verdict);
    // A refused beforeunload lets the page go, as a browser does once it stops a page's dialogs;
    // the others answer as dismissed.
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) args->Accept();
    return;
  }
  auto w = std::make_unique<waiting>();
  args->AddRef();
  w->args = com_ptr<ICoreWebView2ScriptDialogOpeningEventArgs>::adopt(args);
  w->kind = kind;
  if (FAILED(args->GetDeferral(w->deferral.out())) || !w->deferral) {
    m_bound.closed();
    return;
  }
  m_waiting = std::move(w);
  // The dialog runs its own message loop: not inside WebView2's event, but from a message.
  ::PostMessageW(m_owner, show_dialog_message, 0, 0);
}

void script_dialogs::show_waiting(const std::shared_ptr<script_dialogs>& self) {
  auto w = std::move(self->m_waiting);
  if (!w) return;
  if (!self->m_input || !::IsWindow(self->m_owner)) return w->finish(false);
  co_text message_text, default_text;
  const std::wstring message = text_of(w->args->get_Message(message_text.out()), message_text);
  bool accept = false;
  std::optional<std::wstring> text;
  switch (w->kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
      text = ask_text(self->m_owner, dialog_title, message,
                      text_of(w->args->get_DefaultText(default_text.out()), default_text));
      accept = text.has_value();
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      accept = ::MessageBoxW(self->m_owner, message.c_str(), dialog_title,
                             MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
      break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      accept =
          ::MessageBoxW(self->m_owner, L"Leave this page?\n\nChanges you made may not be saved.",
                        dialog_title, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
      break;
    default:
      ::MessageBoxW(self->m_owner, message.c_str(), dialog_title, MB_OK | MB_ICONINFORMATION);
      accept = true;
      break;
  }
  // The window may have gone while the dialog showed: then the page is gone too.
  w->finish(accept && self->m_input, text);
  self->m_bound.closed();
}

}  // namespace mirel::win32
