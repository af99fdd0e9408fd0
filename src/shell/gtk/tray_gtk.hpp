#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <string>

#include "src/shell/gtk/shell.hpp"
#include "src/shell/gtk/tray_backend.hpp"

namespace lumen::gtk {

// The tray as both backends use it: the settings with their handlers and the one menu whose
// item ids reach `on_menu_event`. Made once and kept until the process ends.
struct Tray {
  Shell* shell;
  TraySettings settings;
  GtkMenu* menu = nullptr;
};

// Looks at the running desktop: the X11 tray manager selection and the session bus.
TrayHosts probe_tray_hosts();

// The menu of `tray.settings`; each item reports its id through `on_menu_event`.
GtkMenu* build_tray_menu(Tray& tray);

// The XEmbed status icon drawn from `image`; reports clicks and opens the menu itself.
void show_xembed_icon(Tray& tray, GdkPixbuf* image);

// The StatusNotifier item; the host shows the icon and opens the menu.
std::expected<void, std::string> show_status_notifier_item(Tray& tray);

}  // namespace lumen::gtk
