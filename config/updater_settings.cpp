#include "config/app_config.hpp"

namespace lumen::config {

// Both come from the build settings: a release is built with the key its updates are signed
// with, every other build with a key pair made in its own build folder.
UpdaterSettings updater_settings() { return {LUMEN_UPDATE_ENDPOINT, LUMEN_UPDATE_PUBKEY, "passive"}; }

}  // namespace lumen::config
