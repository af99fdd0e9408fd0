/*
 * Opens URIs through the desktop's default applications using GIO, and reveals files through the
 * FileManager1 D-Bus service. When that service does not answer, it falls back to opening the
 * parent folder.
 */
#include <gio/gio.h>

#include "platform/linux/gio_error.hpp"
#include "platform/opener.hpp"

namespace lumen::platform {
namespace {

// A file manager that is not running is started by D-Bus activation; give it that long.
constexpr int kShowItemsTimeoutMs = 5000;

bool ask_file_manager(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    // This call only frees the error; any failure sends the caller to the fallback.
    take_error_text(error, "");
    return false;
  }
  // A null-terminated array, as the ^as format of g_variant_new expects; the trailing empty string
  // is the startup id argument.
  const char* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
      &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    take_error_text(error, "");
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

std::expected<void, std::string> open_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected(take_error_text(error, "No application is set up to open this"));
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
  std::string uri = std::string("file://") + escaped;
  g_free(escaped);
  return uri;
}

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& path) {
  if (ask_file_manager(file_uri(path))) return {};
  return open_uri(file_uri(path.parent_path()));
}

}  // namespace lumen::platform
