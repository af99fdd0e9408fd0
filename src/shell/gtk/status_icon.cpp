#include <memory>
#include <string>

#include "src/shell/gtk/shell.hpp"

// GtkStatusIcon is the XEmbed tray icon: the one protocol that reports a left click, which
// must show the window. It is deprecated in GTK 3 but still carried by it.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace lumen::gtk {
namespace {

struct Tray {
  Shell* shell;
  TraySettings settings;
  GtkMenu* menu = nullptr;
};

struct ItemContext {
  Tray* tray;
  std::string id;
};

GdkPixbuf* pixbuf_from_png(const Icon& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemContext*>(data);
  if (item->tray->settings.on_menu_event) item->tray->settings.on_menu_event(item->tray->shell->handle(), {item->id});
}

MouseButton mouse_button(guint button) {
  if (button == 3) return MouseButton::right;
  if (button == 2) return MouseButton::middle;
  return MouseButton::left;
}

gboolean on_button_press(GtkStatusIcon*, GdkEventButton* press, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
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
  if (opens_menu && tray->menu != nullptr) {
    gtk_menu_popup_at_pointer(tray->menu, reinterpret_cast<GdkEvent*>(release));
  }
  return TRUE;
}

GtkMenu* build_menu(Tray& tray) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : tray.settings.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    auto* context = new ItemContext{&tray, item.id};  // lives as long as the tray: the process
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), context);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  g_object_ref_sink(menu);
  return GTK_MENU(menu);
}

}  // namespace

std::expected<void, std::string> build_status_icon(Shell& shell, TraySettings settings) {
  GdkPixbuf* pixbuf = pixbuf_from_png(settings.icon);
  if (pixbuf == nullptr) return std::unexpected(std::string("the tray icon's image is not a readable PNG image"));
  auto* tray = new Tray{&shell, std::move(settings)};  // kept until the process ends
  tray->menu = build_menu(*tray);
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(icon, tray->settings.tooltip.c_str());
  gtk_status_icon_set_title(icon, tray->settings.tooltip.c_str());
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button_press), tray);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button_release), tray);
  gtk_status_icon_set_visible(icon, TRUE);
  shell.kept.push_back(G_OBJECT(icon));
  shell.kept.push_back(G_OBJECT(tray->menu));
  return {};
}

}  // namespace lumen::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
