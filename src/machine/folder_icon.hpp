#pragma once

#include <cstddef>
#include <string_view>

namespace lumen {

// The product icon as an ICO file (seven 32-bit images, 16 to 256 pixels square). The sync
// folder carries it as .lumenhold.ico; the cloud drive serves the same bytes.
inline constexpr std::size_t kFolderIconSize = 372'526;

std::string_view folder_icon_bytes();

// The same picture as a 256-pixel PNG: what the desktop's file manager shows on the sync folder.
std::string_view folder_icon_png();

}  // namespace lumen
