#pragma once

#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "src/shell/tray.hpp"

namespace lumen::config {

// What the shell is started with. Built once and never changed afterwards.
struct AppContext {
  WindowConfig window;
  PackageInfo package;
  UpdaterSettings updater;
  AssetSet assets;
  std::optional<Icon> default_window_icon;
  std::string content_security_policy;
};

// Builds the context around the compiled-in asset set. Reads no file and no environment.
AppContext build_app_context(AssetSet assets);

}  // namespace lumen::config
