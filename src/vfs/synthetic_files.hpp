#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "src/vfs/tree.hpp"

namespace lumen {

// The two files the API-backed drive shows at its root, though no server holds them: the
// product icon and an autorun.inf that names it as the drive's icon.

// Their rows, to follow the remote rows so that they hide a remote item of the same name.
std::vector<TreeEntry> synthetic_rows();

// The content of the synthetic file with this id; none for any other id.
std::optional<std::string_view> synthetic_content(std::string_view id);

}  // namespace lumen
