#include "src/shell/gtk/tray_backend.hpp"

namespace lumen::gtk {

TrayBackend choose_tray_backend(TrayHosts hosts) {
  // XEmbed wins wherever it exists: it is the one protocol that reports the left click that
  // shows the window, while StatusNotifier hosts turn that click into opening the menu.
  if (hosts.xembed_tray) return TrayBackend::xembed_icon;
  if (hosts.status_notifier_watcher) return TrayBackend::status_notifier_item;
  // With no host yet the XEmbed icon stays invisible and appears when a tray manager starts,
  // which a tray built during an autostart before the panel is up depends on.
  return TrayBackend::xembed_icon;
}

}  // namespace lumen::gtk
