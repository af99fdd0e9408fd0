/*
 * Assembles the shell's start-up context from compiled-in values: the main window, the package
 * info, the updater settings, the given assets, the embedded icon and a policy for the default API
 * base.
 */
#include "config/app_context.hpp"

#include "config/csp.hpp"
#include "config/embedded_assets.hpp"
#include "core/api_base.hpp"

#if !defined(LUMEN_APP_VERSION_MAJOR) || !defined(LUMEN_APP_VERSION_MINOR) || !defined(LUMEN_APP_VERSION_PATCH)
#error "LUMEN_APP_VERSION_MAJOR, LUMEN_APP_VERSION_MINOR and LUMEN_APP_VERSION_PATCH must be defined by the build"
#endif

namespace lumen::config {

namespace {

PackageInfo package_info() {
  // kPackageInfo leaves the version empty; this copy takes the three parts the build must define.
  PackageInfo package = kPackageInfo;
  package.version = {LUMEN_APP_VERSION_MAJOR, LUMEN_APP_VERSION_MINOR, LUMEN_APP_VERSION_PATCH};
  return package;
}

}  // namespace

AppContext build_app_context(AssetSet assets) {
  const auto icon = application_icon_png();
  return AppContext{
      .window = kMainWindow,
      .package = package_info(),
      .updater = updater_settings(),
      .assets = std::move(assets),
      .default_window_icon = Icon{{icon.begin(), icon.end()}},
      .content_security_policy = content_security_policy(default_api_base()),
  };
}

}  // namespace lumen::config
