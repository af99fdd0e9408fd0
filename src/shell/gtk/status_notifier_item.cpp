#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/atomic_file.hpp"
#include "platform/private_folder.hpp"
#include "src/shell/gtk/tray_gtk.hpp"

namespace lumen::gtk {
namespace {

// StatusNotifier hosts load the icon by name from a theme folder, not from bytes.
constexpr std::string_view kIconName = "lumenhold-drive-tray";

// The icon's folder belongs to this user alone, so no one else can swap the image the
// desktop shows for this program.
std::expected<std::filesystem::path, std::string> write_icon_folder(const Icon& icon) {
  const std::filesystem::path runtime = g_get_user_runtime_dir();
  (void)g_mkdir_with_parents(runtime.c_str(), 0700);
  const std::filesystem::path folder = runtime / config::kIdentifier;
  if (auto made = platform::ensure_private_folder(folder); !made) {
    return std::unexpected("the tray icon's folder " + folder.string() + " cannot be used: " + made.error());
  }
  const std::string_view bytes(reinterpret_cast<const char*>(icon.png.data()), icon.png.size());
  if (auto written = platform::write_file_atomic(folder / (std::string(kIconName) + ".png"), bytes); !written) {
    return std::unexpected("the tray icon cannot be written to " + folder.string() + ": " + written.error());
  }
  return folder;
}

}  // namespace

std::expected<void, std::string> show_status_notifier_item(Tray& tray) {
  auto folder = write_icon_folder(tray.settings.icon);
  if (!folder) return std::unexpected(folder.error());
  const std::string id = tray.settings.id.value_or(std::string(config::kIdentifier));
  AppIndicator* indicator = app_indicator_new_with_path(id.c_str(), std::string(kIconName).c_str(),
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder->c_str());
  app_indicator_set_title(indicator, tray.settings.tooltip.c_str());
  app_indicator_set_menu(indicator, tray.menu);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray.shell->kept.push_back(G_OBJECT(indicator));
  return {};
}

}  // namespace lumen::gtk
