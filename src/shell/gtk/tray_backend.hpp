#pragma once

namespace lumen::gtk {

// The tray hosts the desktop offers when the tray is built.
struct TrayHosts {
  bool xembed_tray = false;              // an X11 tray manager owns _NET_SYSTEM_TRAY_S<screen>
  bool status_notifier_watcher = false;  // org.kde.StatusNotifierWatcher is on the session bus
};

enum class TrayBackend { xembed_icon, status_notifier_item };

// Which protocol carries the tray icon and its menu.
TrayBackend choose_tray_backend(TrayHosts hosts);

}  // namespace lumen::gtk
