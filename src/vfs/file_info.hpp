#pragma once

#include <string>
#include <string_view>

#include "src/drivehost/file_system.hpp"
#include "src/vfs/tree.hpp"

namespace lumen {

// Ids of the two files the drive adds at its root; they are shown hidden and system.
inline constexpr std::string_view kSyntheticIconId = "vfslumenholdicon";
inline constexpr std::string_view kSyntheticAutorunId = "vfslumenholdautorun";

// The two synthetic files exist in no cloud: nothing written to them could ever be sent, so they
// are read-only (and shown so).
bool is_synthetic_id(std::string_view id);

// A drive file name (UTF-16, without its NUL) as a drive path: unpaired surrogates become
// U+FFFD, "/" becomes "\", and the leading and trailing "\" go.
std::string fsp_name_to_path(std::u16string_view name);

drivehost::FileInfo node_file_info(const CloudFsNode& node);

}  // namespace lumen
