// Requests for a new window: handled, no second window, the target routed as a link's.
#include "platform/win32/webview2_new_windows.hpp"

#include <windows.h>

#include <WebView2.h>

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/win32/com.hpp"
#include "platform/win32/wide.hpp"
#include "toolkit/refusal.hpp"

namespace mirel::win32 {

namespace {

void report_refusal(std::string_view reason, std::string_view target) {
  toolkit::report_refusal(toolkit::refused_thing::new_window, reason, target);
}

std::optional<std::string> text_of(HRESULT hr, const co_text& text) {
  if (FAILED(hr) || !text.get()) return std::nullopt;
  return to_utf8(text.get());
}

new_window_request read_request(ICoreWebView2* sender,
                                ICoreWebView2NewWindowRequestedEventArgs* args) {
  new_window_request request;
  co_text uri, source;
  request.target = text_of(args->get_Uri(uri.out()), uri).value_or("");
  if (sender) request.document = text_of(sender->get_Source(source.out()), source).value_or("");
  BOOL user = FALSE;
  if (SUCCEEDED(args->get_IsUserInitiated(&user)))
    request.gesture = user ? toolkit::user_gesture::yes : toolkit::user_gesture::no;
  com_ptr<ICoreWebView2NewWindowRequestedEventArgs3> framed;
  com_ptr<ICoreWebView2FrameInfo> frame;
  co_text frame_source;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NewWindowRequestedEventArgs3,
                                     reinterpret_cast<void**>(framed.out()))) &&
      framed && SUCCEEDED(framed->get_OriginalSourceFrameInfo(frame.out())) && frame)
    request.asking_document = text_of(frame->get_Source(frame_source.out()), frame_source);
  return request;
}

// The top-level document asked when the asking frame shows the top-level document's address; a
// frame showing another address is a nested one. Unknown when the runtime does not say.
toolkit::navigation_frame asking_frame(const new_window_request& request) {
  if (!request.asking_document) return toolkit::navigation_frame::unknown;
  // The runtime tells which frame asked only by the address it shows. A frame showing the
  // top-level document's own address holds the same page, so it counts as that document; any
  // other address is a nested frame's. A top-level document replaced meanwhile reads as a frame.
  return *request.asking_document == request.document ? toolkit::navigation_frame::top_level
                                                      : toolkit::navigation_frame::subframe;
}

}  // namespace

void route_new_window(toolkit::window& w, const toolkit::webview_hooks& hooks,
                      const new_window_request& request) {
  const auto frame = asking_frame(request);
  if (hooks.on_navigation && !hooks.on_navigation(w, request.target, frame, request.gesture))
    return;
  if (frame == toolkit::navigation_frame::subframe)
    return report_refusal("not the top-level document's", request.target);
  if (!hooks.on_page_message) return report_refusal("no page requests", request.target);
  const nlohmann::json body = {
      {"id", 0}, {"cmd", "plugin:opener|open_url"}, {"payload", {{"url", request.target}}}};
  hooks.on_page_message(w, toolkit::request_sender::page, request.document,
                        body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                        [target = request.target](std::string reply) {
                          const auto answer = nlohmann::json::parse(reply, nullptr, false);
                          std::string reason = "refused";
                          if (answer.is_object()) {
                            const auto ok = answer.find("ok");
                            if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) return;
                            const auto error = answer.find("error");
                            if (error != answer.end() && error->is_string())
                              reason = error->get<std::string>();
                          }
                          report_refusal(reason, target);
                        });
}

bool handle_new_windows(ICoreWebView2* webview, toolkit::window& w,
                        const toolkit::webview_hooks& hooks, std::weak_ptr<const void> alive) {
  auto requested = make_callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [&w, &hooks, alive = std::move(alive)](ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) {
        if (!args) return S_OK;
        // Handled with no NewWindow set: the opener's script gets a window object that loads
        // nothing, whatever follows.
        args->put_Handled(TRUE);
        if (alive.expired()) return S_OK;
        route_new_window(w, hooks, read_request(sender, args));
        return S_OK;
      });
  EventRegistrationToken token{};
  return SUCCEEDED(webview->add_NewWindowRequested(requested.get(), &token));
}

}  // namespace mirel::win32
