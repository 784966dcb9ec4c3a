// Find in page: a small bar over the top right of the view, driving WebKit's find controller.
#include "platform/webkitgtk/find_bar.hpp"

#include <string>

namespace mirel::gtk {

using glib::share_ref;

namespace {

// Both calls in search() take these same options, so the number shown counts the matches that are
// being highlighted. Wrapping lets a step past the last match go on from the first.
constexpr guint find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// As many matches as the page holds: the count is only shown.
constexpr guint max_matches = G_MAXUINT;

// The button shows only an icon, so the name serves twice: as the tooltip and as what a screen
// reader announces.
GtkWidget* icon_button(const char* icon, const char* name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, name);
  // A click leaves the keyboard focus where it was, so the user can go on typing in the entry
  // after stepping through matches.
  gtk_widget_set_can_focus(button, FALSE);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  return button;
}

}  // namespace

// The view is put inside the overlay here, so it must not have a parent widget yet.
find_bar::find_bar(WebKitWebView* view)
    : m_view(share_ref(view)), m_controller(share_ref(webkit_web_view_get_find_controller(view))) {
  m_overlay = share_ref(GTK_OVERLAY(gtk_overlay_new()));
  gtk_container_add(GTK_CONTAINER(m_overlay.get()), GTK_WIDGET(view));

  m_entry = share_ref(gtk_search_entry_new());
  gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry.get()), "Find in page");
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry.get()), 24);
  atk_object_set_name(gtk_widget_get_accessible(m_entry.get()), "Find in page");
  m_count = share_ref(gtk_label_new(""));
  // "No matches" and "12 matches" are ten characters long, so the bar keeps its width up to 99
  // matches; a longer count widens it.
  gtk_label_set_width_chars(GTK_LABEL(m_count.get()), 10);
  GtkWidget* previous = icon_button("go-up-symbolic", "Previous match");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match");
  GtkWidget* close = icon_button("window-close-symbolic", "Close find bar");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 4);
  gtk_box_pack_start(GTK_BOX(box), m_entry.get(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), m_count.get(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
  // A frame gives the bar the theme's background and border over the page.
  m_bar = share_ref(gtk_frame_new(nullptr));
  gtk_style_context_add_class(gtk_widget_get_style_context(m_bar.get()), "background");
  gtk_container_add(GTK_CONTAINER(m_bar.get()), box);
  // Without these alignments the overlay would stretch the bar over the whole page. The end side
  // is the right one, or the left in a right-to-left locale.
  gtk_widget_set_halign(m_bar.get(), GTK_ALIGN_END);
  gtk_widget_set_valign(m_bar.get(), GTK_ALIGN_START);
  gtk_widget_set_margin_end(m_bar.get(), 16);
  gtk_widget_set_margin_top(m_bar.get(), 8);
  // Shows the contents but not the frame around them, so open() and close() need to switch only
  // the frame.
  gtk_widget_show_all(box);
  // Hidden until asked for: show_all on the window leaves it so.
  gtk_widget_set_no_show_all(m_bar.get(), TRUE);
  gtk_overlay_add_overlay(m_overlay.get(), m_bar.get());

  m_entry_signals = glib::signal_connections(m_entry.get(), this);
  // GTK emits this a short delay after the last keystroke, so a quickly typed word does not start
  // a search per letter.
  m_entry_signals.connect("search-changed", &on_changed);
  m_controller_signals = glib::signal_connections(m_controller.get(), this);
  m_controller_signals.connect("counted-matches", &on_counted);
  m_controller_signals.connect("failed-to-find-text", &on_failed);
  m_next_signals = glib::signal_connections(next, this);
  m_next_signals.connect("clicked", &on_next);
  m_previous_signals = glib::signal_connections(previous, this);
  m_previous_signals.connect("clicked", &on_previous);
  m_close_signals = glib::signal_connections(close, this);
  m_close_signals.connect("clicked", &on_close);
}

find_bar::~find_bar() {
  // Before the widgets go: no handler of ours runs while they are torn down.
  m_entry_signals.disconnect();
  m_controller_signals.disconnect();
  m_next_signals.disconnect();
  m_previous_signals.disconnect();
  m_close_signals.disconnect();
}

// The text of the last search is still in the entry, as close() does not clear it. Selecting it
// lets typing replace it, and since unchanged text emits no signal, the search is started here by
// hand.
void find_bar::open() {
  gtk_widget_show(m_bar.get());
  gtk_widget_grab_focus(m_entry.get());
  gtk_editable_select_region(GTK_EDITABLE(m_entry.get()), 0, -1);
  search();
}

void find_bar::close() {
  // Closing a bar that is already hidden must not pull the focus into the page.
  if (!is_open()) return;
  webkit_find_controller_search_finish(m_controller.get());
  gtk_widget_hide(m_bar.get());
  gtk_widget_grab_focus(GTK_WIDGET(m_view.get()));
}

// The bar's own visible flag is the only record of the open state; it stays set while the window
// itself is hidden.
bool find_bar::is_open() const noexcept { return gtk_widget_get_visible(m_bar.get()); }

bool find_bar::has_focus() const noexcept {
  return is_open() && gtk_widget_has_focus(m_entry.get());
}

// On a closed bar this opens it and searches the kept text instead of stepping. With an empty
// entry there is no search to step through.
void find_bar::next() {
  if (!is_open()) return open();
  if (gtk_entry_get_text_length(GTK_ENTRY(m_entry.get())) > 0)
    webkit_find_controller_search_next(m_controller.get());
}

void find_bar::previous() {
  if (!is_open()) return open();
  if (gtk_entry_get_text_length(GTK_ENTRY(m_entry.get())) > 0)
    webkit_find_controller_search_previous(m_controller.get());
}

void find_bar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry.get()));
  // Emptying the entry ends the running search, which removes its highlights, and blanks the
  // count.
  if (!text || !*text) {
    webkit_find_controller_search_finish(m_controller.get());
    show_count("");
    return;
  }
  webkit_find_controller_search(m_controller.get(), text, find_options, max_matches);
  // The search itself only highlights and selects; the number comes from this second request,
  // answered later through on_counted. Until then the label keeps its previous text.
  webkit_find_controller_count_matches(m_controller.get(), text, find_options, max_matches);
}

void find_bar::show_count(const char* text) { gtk_label_set_text(GTK_LABEL(m_count.get()), text); }

void find_bar::on_changed(GtkSearchEntry*, gpointer self) {
  static_cast<find_bar*>(self)->search();
}

// A count of 0 shows "No matches", 1 shows "1 match" and 2 shows "2 matches".
void find_bar::on_counted(WebKitFindController*, guint count, gpointer self) {
  const std::string text = count == 1 ? "1 match" : std::to_string(count) + " matches";
  static_cast<find_bar*>(self)->show_count(count == 0 ? "No matches" : text.c_str());
}

// These are the words on_counted uses for zero, so it does not matter which of the two answers
// arrives last.
void find_bar::on_failed(WebKitFindController*, gpointer self) {
  static_cast<find_bar*>(self)->show_count("No matches");
}

void find_bar::on_next(GtkButton*, gpointer self) { static_cast<find_bar*>(self)->next(); }

void find_bar::on_previous(GtkButton*, gpointer self) { static_cast<find_bar*>(self)->previous(); }

void find_bar::on_close(GtkButton*, gpointer self) { static_cast<find_bar*>(self)->close(); }

}  // namespace mirel::gtk
