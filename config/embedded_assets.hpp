#pragma once

#include <cstdint>
#include <span>

#include "config/assets.hpp"

namespace lumen::config {

// The interface's build, embedded when the program is built.
AssetSet embedded_asset_set();

// The application icon (128 × 128 PNG), the default window icon.
std::span<const std::uint8_t> application_icon_png();

}  // namespace lumen::config
