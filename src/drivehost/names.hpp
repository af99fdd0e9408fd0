#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumen::drivehost {

// UTF-8 <-> UTF-16 for file names; none for ill-formed input (bad bytes, lone surrogates).
std::optional<std::u16string> utf16_from_utf8(std::string_view text);
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// The longest name (one path component) a drive takes, in UTF-8 bytes, as statfs tells programs.
inline constexpr std::size_t kMaxNameBytes = 255;

// A kernel path ("/a/b") as a drive file name ("\a\b"), or the errno that refuses it:
// ENAMETOOLONG when a component is longer than kMaxNameBytes, so a lookup of such a name says
// why it cannot be there rather than that it is not; EINVAL when the path is not UTF-8 or a
// component holds "\" (legal on Linux, it would split into two components on the drive's side).
std::expected<std::u16string, int> drive_name_from_path(std::string_view path);

// Whether a name read back from a drive can be shown as one Linux directory entry.
bool is_listable_name(std::u16string_view name);

}  // namespace lumen::drivehost
