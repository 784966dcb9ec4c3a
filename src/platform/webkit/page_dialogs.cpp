// A page's modal dialogs and print requests, one at a time and within the dialog bound.
#include "platform/webkit/page_dialogs.hpp"

#include <utility>

namespace mirel::webkit {

namespace {

// What a refused dialog answers the page: as if the user had dismissed it, except that a refused
// beforeunload lets the page go, as a browser does once it stops a page's dialogs.
void answer_refused(WebKitScriptDialog* dialog) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    default:
      break;  // an alert has no answer; a prompt left unset answers null
  }
}

dialog_widgets::kind kind_of(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return dialog_widgets::kind::confirm;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      return dialog_widgets::kind::prompt;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return dialog_widgets::kind::leave;
    default:
      return dialog_widgets::kind::alert;
  }
}

}  // namespace

page_dialogs::page_dialogs(WebKitWebView* view, const toolkit::input_tracker& input,
                           std::unique_ptr<dialog_widgets> widgets)
    : m_input(input), m_widgets(std::move(widgets)) {
  m_view_signals = glib::signal_connections(view, this);
  m_view_signals.connect("script-dialog", &on_script_dialog_signal);
  m_view_signals.connect("print", &on_print_signal);
}

page_dialogs::~page_dialogs() {
  m_view_signals.disconnect();
  // A dialog still open answers as dismissed; its script dialog is closed when its reference goes.
  m_widgets->close();
  if (m_open) {
    answer_refused(m_open.get());
    webkit_script_dialog_close(m_open.get());
  }
  m_open.reset();
}

toolkit::dialog_verdict page_dialogs::admit() {
  return m_bound.admit(toolkit::dialog_asker::unknown, m_input.last_press());
}

bool page_dialogs::on_script_dialog(WebKitScriptDialog* dialog) {
  const auto verdict = admit();
  if (verdict != toolkit::dialog_verdict::show) {
    toolkit::report_refusal(verdict);
    answer_refused(dialog);
    return true;
  }
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  const char* message = webkit_script_dialog_get_message(dialog);
  const char* text = type == WEBKIT_SCRIPT_DIALOG_PROMPT
                         ? webkit_script_dialog_prompt_get_default_text(dialog)
                         : nullptr;
  m_open.reset(webkit_script_dialog_ref(dialog));
  m_widgets->show(kind_of(type), message ? message : "", text ? text : "",
                  [this](bool ok, std::string entered) { answer(ok, entered); });
  return true;
}

void page_dialogs::answer(bool ok, const std::string& text) {
  if (!m_open) return;
  const auto open = std::move(m_open);
  WebKitScriptDialog* dialog = open.get();
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, ok ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      if (ok) webkit_script_dialog_prompt_set_text(dialog, text.c_str());
      break;
    default:
      break;
  }
  webkit_script_dialog_close(dialog);
  m_bound.closed();
}

gboolean page_dialogs::on_script_dialog_signal(WebKitWebView*, WebKitScriptDialog* dialog,
                                               gpointer self) {
  return static_cast<page_dialogs*>(self)->on_script_dialog(dialog) ? TRUE : FALSE;
}

gboolean page_dialogs::on_print_signal(WebKitWebView*, WebKitPrintOperation* operation,
                                       gpointer self_ptr) {
  auto* self = static_cast<page_dialogs*>(self_ptr);
  const auto verdict = self->admit();
  if (verdict != toolkit::dialog_verdict::show) {
    toolkit::report_refusal(verdict, toolkit::refused_thing::print_request);
    return TRUE;  // handled: no dialog
  }
  // The dialog WebKit's own handler would run, in its own loop; the bound counts it as showing
  // until it returns. The window may be closed meanwhile, and this with it.
  const std::weak_ptr<int> alive = self->m_alive;
  self->m_widgets->run_print_dialog(operation);
  if (!alive.expired()) self->m_bound.closed();
  return TRUE;
}

}  // namespace mirel::webkit
