/*
 * Builds the one GtkMenu that both tray backends share from the settings' items. Each item's
 * activate signal reports that item's id through on_menu_event, together with the shell's app
 * handle.
 */
#include <string>

#include "src/shell/gtk/tray_gtk.hpp"

namespace lumen::gtk {
namespace {

struct ItemContext {
  Tray* tray;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<ItemContext*>(data);
  // on_menu_event may be unset; a chosen item then does nothing.
  if (item->tray->settings.on_menu_event) item->tray->settings.on_menu_event(item->tray->shell->handle(), {item->id});
}

}  // namespace

GtkMenu* build_tray_menu(Tray& tray) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : tray.settings.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
    auto* context = new ItemContext{&tray, item.id};  // lives as long as the tray: the process
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), context);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);
  // Sinking the floating reference leaves the caller holding its own reference to the menu.
  g_object_ref_sink(menu);
  return GTK_MENU(menu);
}

}  // namespace lumen::gtk
