#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumen::drivehost {

// UTF-8 <-> UTF-16 for file names; none for ill-formed input (bad bytes, lone surrogates).
std::optional<std::u16string> utf16_from_utf8(std::string_view text);
std::optional<std::string> utf8_from_utf16(std::u16string_view text);

// A kernel path ("/a/b") as a drive file name ("\a\b"). None when a component holds "\":
// legal on Linux, it would split into two components on the drive's side.
std::optional<std::u16string> drive_name_from_path(std::string_view path);

// Whether a name read back from a drive can be shown as one Linux directory entry.
bool is_listable_name(std::u16string_view name);

}  // namespace lumen::drivehost
