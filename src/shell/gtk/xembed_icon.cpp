/*
 * Shows the tray as a GtkStatusIcon and turns its button presses and releases into TrayIconEvents
 * for on_icon_event. A press reports down as click or double_click, and a release always reports
 * up as click. Releasing the right button pops up the shared menu at the pointer, and so does
 * releasing the left one when menu_on_left_click is set. Both handlers reach the Tray through a
 * pointer to it.
 */
#include "src/shell/gtk/tray_gtk.hpp"

// GtkStatusIcon is the XEmbed tray icon: the one protocol that reports a left click, which
// must show the window. It is deprecated in GTK 3 but still carried by it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lumen::gtk {
namespace {

// GDK numbers the buttons 1 left, 2 middle and 3 right; any other number, such as 4, is reported
// as left.
MouseButton mouse_button(guint button) {
  if (button == 3) return MouseButton::right;
  if (button == 2) return MouseButton::middle;
  return MouseButton::left;
}

gboolean on_button_press(GtkStatusIcon*, GdkEventButton* press, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  // GDK delivers two ordinary presses before a GDK_2BUTTON_PRESS, so a double click reaches the
  // handler as click, click, double_click.
  const auto kind = press->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click : TrayIconEvent::Kind::click;
  if (tray->settings.on_icon_event) {
    tray->settings.on_icon_event(tray->shell->handle(), {kind, mouse_button(press->button), ButtonState::down});
  }
  return TRUE;
}

gboolean on_button_release(GtkStatusIcon*, GdkEventButton* release, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const MouseButton button = mouse_button(release->button);
  if (tray->settings.on_icon_event) {
    tray->settings.on_icon_event(tray->shell->handle(), {TrayIconEvent::Kind::click, button, ButtonState::up});
  }
  const bool opens_menu =
      button == MouseButton::right || (button == MouseButton::left && tray->settings.menu_on_left_click);
  // The menu may still be null, and then a release only reports the event.
  if (opens_menu && tray->menu != nullptr) {
    gtk_menu_popup_at_pointer(tray->menu, reinterpret_cast<GdkEvent*>(release));
  }
  return TRUE;
}

}  // namespace

void show_xembed_icon(Tray& tray, GdkPixbuf* image) {
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(image);
  gtk_status_icon_set_tooltip_text(icon, tray.settings.tooltip.c_str());
  gtk_status_icon_set_title(icon, tray.settings.tooltip.c_str());
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), &tray);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), &tray);
  gtk_status_icon_set_visible(icon, TRUE);
  // Storing the icon in shell->kept holds the reference created above, so the icon stays alive
  // after this function returns.
  tray.shell->kept.push_back(G_OBJECT(icon));
}

}  // namespace lumen::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
