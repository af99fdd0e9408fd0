/*
 * Builds the tray icon. It decodes the settings' PNG, keeps a Tray and its menu alive for the
 * whole process, records whether any tray host was found, and shows the icon through a
 * StatusNotifierItem or the XEmbed tray, as the probe chooses.
 */
#include <string>

#include "src/shell/gtk/tray_gtk.hpp"

namespace lumen::gtk {
namespace {

GdkPixbuf* pixbuf_from_png(const Icon& icon) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) != FALSE;
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns its pixbuf, so a reference is taken before the loader is released; the caller
  // drops that reference.
  if (pixbuf != nullptr) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

std::expected<void, std::string> show_tray(Tray& tray, GdkPixbuf* image) {
  const TrayHosts hosts = probe_tray_hosts();
  // Recorded whichever backend is chosen, so a close can tell that a host exists even when that
  // host is not the one used.
  tray.shell->tray_host_present = hosts.xembed_tray || hosts.status_notifier_watcher;
  if (choose_tray_backend(hosts) == TrayBackend::status_notifier_item) {
    return show_status_notifier_item(tray);
  }
  show_xembed_icon(tray, image);
  return {};
}

}  // namespace

std::expected<void, std::string> build_status_icon(Shell& shell, TraySettings settings) {
  GdkPixbuf* image = pixbuf_from_png(settings.icon);
  if (image == nullptr) return std::unexpected(std::string("the tray icon's image is not a readable PNG image"));
  auto* tray = new Tray{&shell, std::move(settings)};  // kept until the process ends
  tray->menu = build_tray_menu(*tray);
  shell.kept.push_back(G_OBJECT(tray->menu));
  auto shown = show_tray(*tray, image);
  g_object_unref(image);
  return shown;
}

}  // namespace lumen::gtk
