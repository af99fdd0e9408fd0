#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen::config {

// Identity.
inline constexpr std::string_view kProductName = "Lumenhold Drive";
inline constexpr std::string_view kIdentifier = "com.lumenhold.drive";

struct SemVer {
  unsigned major;
  unsigned minor;
  unsigned patch;
};

// "major.minor.patch".
inline std::string version_text(const SemVer& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
}

// What the running program reports about itself.
struct PackageInfo {
  std::string_view name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// The version is the build's own (the project version), set where the context is built, so the
// version command, the updater and the About card always name the same one.
inline constexpr PackageInfo kPackageInfo{
    "Lumenhold Drive", {}, "Lumenhold", "Lumenhold Drive - native cloud file manager, backups and sync",
    "lumenhold-drive"};

// The one window. Settings that are not listed keep the shell's default.
struct WindowConfig {
  std::string_view label;
  bool create;
  std::string_view url;
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool center;
  bool resizable;
  bool maximized;
  bool visible;
  bool decorations;
  bool focus;
  bool drag_drop_enabled;
  bool incognito;
  bool zoom_hotkeys_enabled;
};

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    .create = true,
    .url = "index.html",
    .title = "Lumenhold Drive",
    .width = 1160,
    .height = 780,
    .min_width = 900,
    .min_height = 600,
    .center = false,
    .resizable = true,
    .maximized = false,
    .visible = true,
    .decorations = false,
    .focus = true,
    .drag_drop_enabled = true,
    .incognito = false,
    .zoom_hotkeys_enabled = false,
};

// Where a development build loads the interface from instead of the asset set.
inline constexpr std::string_view kDevUrl = "http://127.0.0.1:1421/";
// The built interface that becomes the asset set, relative to this folder.
inline constexpr std::string_view kFrontendDist = "../dist";

// The updater plugin's settings, from the build settings (LUMEN_UPDATE_ENDPOINT,
// LUMEN_UPDATE_PUBKEY). The public key belongs to the key the updates are signed with; without
// one every check and install is refused.
struct UpdaterSettings {
  std::string_view endpoint;
  std::string_view pubkey;
  std::string_view install_mode;
};

UpdaterSettings updater_settings();

}  // namespace lumen::config
