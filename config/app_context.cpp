#include "config/app_context.hpp"

#include "config/csp.hpp"
#include "config/embedded_assets.hpp"
#include "core/api_base.hpp"

namespace lumen::config {

AppContext build_app_context(AssetSet assets) {
  const auto icon = application_icon_png();
  return AppContext{
      .window = kMainWindow,
      .package = kPackageInfo,
      .updater = updater_settings(),
      .assets = std::move(assets),
      .default_window_icon = Icon{{icon.begin(), icon.end()}},
      .content_security_policy = content_security_policy(default_api_base()),
  };
}

}  // namespace lumen::config
