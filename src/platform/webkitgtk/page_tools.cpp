// The everyday keys and menu of a window's page, as desktop browsers and WebView2 give them.
#include "platform/webkitgtk/page_tools.hpp"

#include <algorithm>

#include "platform/webkit/context_menu.hpp"

namespace mirel::gtk {

namespace {

// Turns key presses on the window, and button, wheel and menu events on the view, into page
// actions. Each static handler gets the object back from its user data and returns TRUE to keep
// the event from going further, FALSE to let it pass on. Keys meet in on_key, which tries the find
// bar's own keys first, then the page's. Zooming by key or wheel goes through zoom_by and is off
// when the window's config disables it.
constexpr double zoom_step = 1.1;
constexpr double min_zoom = 0.3, max_zoom = 5.0;

void zoom_by(WebKitWebView* view, double factor) {
  const double level = webkit_web_view_get_zoom_level(view) * factor;
  webkit_web_view_set_zoom_level(view, std::clamp(level, min_zoom, max_zoom));
}

}  // namespace

page_tools::page_tools(GtkWindow* window, WebKitWebView* view, const toolkit::window_config& config)
    : m_window(window),
      m_view(view),
      m_devtools(toolkit::devtools_enabled(config)),
      m_zoom_keys(config.zoom_hotkeys_enabled),
      m_find(view) {
  // On the window, so the keys work wherever the focus is: in the page or in the find bar. Run
  // before the window hands the key to the focused widget.
  m_window_signals = glib::signal_connections(window, this);
  m_window_signals.connect("key-press-event", &on_key_press);
  m_view_signals = glib::signal_connections(view, this);
  m_view_signals.connect("context-menu", &on_context_menu);
  // The window's own press recording was connected to the view earlier, so a press taken here has
  // already been recorded.
  m_view_signals.connect("button-press-event", &on_button_press);
  // on_scroll does not check the zoom setting itself; leaving it unconnected is what turns wheel
  // zoom off.
  if (m_zoom_keys) m_view_signals.connect("scroll-event", &on_scroll);
}

// Handlers go first, while m_find and the other members they use still exist.
page_tools::~page_tools() {
  m_window_signals.disconnect();
  m_view_signals.disconnect();
}

bool page_tools::on_key(const GdkEventKey& key) {
  // The mask drops Caps Lock and Num Lock. What is left is compared whole, so Ctrl+Alt+F does not
  // count as Ctrl+F.
  const guint modifiers = key.state & gtk_accelerator_get_default_mod_mask();
  const bool ctrl = modifiers == GDK_CONTROL_MASK;
  const bool ctrl_shift = modifiers == (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const bool shift = modifiers == GDK_SHIFT_MASK;
  const bool plain = modifiers == 0;
  // With Shift or Caps Lock the key arrives as a capital; lowered, Ctrl+Shift+G still matches
  // GDK_KEY_g.
  const guint keyval = gdk_keyval_to_lower(key.keyval);

  // Enter and Escape are taken only while the bar has the focus, so the page keeps them otherwise.
  // Other keys fall through to the shortcuts below.
  if (m_find.has_focus()) {
    if ((plain || shift) && (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter)) {
      shift ? m_find.previous() : m_find.next();
      return true;
    }
    if (plain && keyval == GDK_KEY_Escape) {
      m_find.close();
      return true;
    }
  }
  if ((plain || shift) && keyval == GDK_KEY_F3) {
    shift ? m_find.previous() : m_find.next();
    return true;
  }
  // Unlike F3, taken only while the bar is open; otherwise the page gets the key.
  if ((ctrl || ctrl_shift) && keyval == GDK_KEY_g && m_find.is_open()) {
    ctrl ? m_find.next() : m_find.previous();
    return true;
  }
  if (ctrl && keyval == GDK_KEY_f) {
    m_find.open();
    return true;
  }
  if ((plain && keyval == GDK_KEY_F5) || (ctrl && keyval == GDK_KEY_r)) {
    webkit_web_view_reload(m_view);
    return true;
  }
  if ((ctrl && keyval == GDK_KEY_F5) || (ctrl_shift && keyval == GDK_KEY_r)) {
    webkit_web_view_reload_bypass_cache(m_view);
    return true;
  }
  // Back and forward, as WebView2 and desktop browsers give them.
  if (modifiers == GDK_MOD1_MASK && (keyval == GDK_KEY_Left || keyval == GDK_KEY_KP_Left)) {
    webkit_web_view_go_back(m_view);
    return true;
  }
  if (modifiers == GDK_MOD1_MASK && (keyval == GDK_KEY_Right || keyval == GDK_KEY_KP_Right)) {
    webkit_web_view_go_forward(m_view);
    return true;
  }
  if (ctrl && keyval == GDK_KEY_p) {
    print();
    return true;
  }
  // Shift is allowed because many layouts have plus on a shifted key: the same key gives equal
  // with Ctrl and plus with Ctrl+Shift.
  if (m_zoom_keys && (ctrl || ctrl_shift)) {
    switch (keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        zoom_by(m_view, zoom_step);
        return true;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract:
        zoom_by(m_view, 1 / zoom_step);
        return true;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(m_view, 1.0);
        return true;
      default:
        break;
    }
  }
  return false;
}

void page_tools::print() {
  // The same dialog as the page's window.print(), which WebKit's own handler opens.
  auto operation = glib::adopt_ref(webkit_print_operation_new(m_view));
  webkit_print_operation_run_dialog(operation.get(), m_window);
}

gboolean page_tools::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<page_tools*>(self)->on_key(*event) ? TRUE : FALSE;
}

// A double click adds a GDK_2BUTTON_PRESS to its two plain presses; counting that too would move
// three pages instead of two.
gboolean page_tools::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  // The mouse's back and forward buttons (X11 buttons 8 and 9).
  if (event->type != GDK_BUTTON_PRESS || (event->button != 8 && event->button != 9)) return FALSE;
  auto* view = static_cast<page_tools*>(self)->m_view;
  event->button == 8 ? webkit_web_view_go_back(view) : webkit_web_view_go_forward(view);
  return TRUE;
}

// Only plain Ctrl with an up or down step zooms; sideways and smooth scrolling return FALSE and go
// on to the view.
gboolean page_tools::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto* tools = static_cast<page_tools*>(self);
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  if (event->direction == GDK_SCROLL_UP) zoom_by(tools->m_view, zoom_step);
  if (event->direction == GDK_SCROLL_DOWN) zoom_by(tools->m_view, 1 / zoom_step);
  return event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_DOWN;
}

// The filter says whether there is a menu to show, the signal whether to suppress it, hence the
// inversion.
gboolean page_tools::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult*, gpointer self) {
  // TRUE shows nothing: every item was one the rule refuses.
  return webkit::filter_context_menu(menu, static_cast<page_tools*>(self)->m_devtools) ? FALSE
                                                                                       : TRUE;
}

}  // namespace mirel::gtk
