/*
 * Probes the running desktop for the two tray hosts: an X11 tray manager that owns the per-screen
 * system tray selection, and an owner of the StatusNotifier watcher name on the session bus.
 * probe_tray_hosts runs both checks and packs the answers into TrayHosts for choose_tray_backend.
 */
#include <gdk/gdkx.h>

#include <string>

#include "src/shell/gtk/session_bus.hpp"
#include "src/shell/gtk/tray_gtk.hpp"

namespace lumen::gtk {
namespace {

// A reply this slow means a bus in trouble; the tray then waits for an XEmbed host instead.
constexpr gint kBusCallTimeoutMs = 2000;

bool has_xembed_tray() {
  GdkDisplay* display = gdk_display_get_default();
  // Under Wayland, or with no display open, there is no X11 selection to ask about, so XEmbed
  // counts as absent.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  const int screen = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display));
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  // On screen 0 the selection is named _NET_SYSTEM_TRAY_S0; an owner of None means no tray manager
  // is running at this moment.
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
}

bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
  // A failed or timed-out call counts as no owner rather than an error, so probing never fails.
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

bool has_status_notifier_watcher() {
  // Without a session bus there is no watcher to look for.
  if (!has_session_bus()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  const bool watched = name_has_owner(bus, "org.kde.StatusNotifierWatcher");
  g_object_unref(bus);
  return watched;
}

}  // namespace

TrayHosts probe_tray_hosts() {
  return TrayHosts{.xembed_tray = has_xembed_tray(), .status_notifier_watcher = has_status_notifier_watcher()};
}

}  // namespace lumen::gtk
