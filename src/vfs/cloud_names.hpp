#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumen {

// Names and times as the storage service has them.

// What the service says to a name for a new item: taken, too long (over 255 UTF-8 bytes), or
// refused (empty, "." or "..", a separator, a control character).
enum class NameVerdict { ok, too_long, refused };
NameVerdict cloud_name_verdict(std::string_view name);

// Whether a name from the listing can be one entry of its folder: one the drive would make
// itself. Anything else would fail the folder's listing, land on another item's path, or reach
// programs that print names as a terminal's commands (a control character).
bool is_listable_cloud_name(std::string_view name);

// The FILETIME of an ISO 8601 time as the service writes it ("2026-03-01T10:00:00.000Z", or
// with an offset); none when the text is not such a time.
std::optional<std::uint64_t> filetime_from_iso8601(std::string_view text);

// The FILETIME of now.
std::uint64_t filetime_now();

}  // namespace lumen
