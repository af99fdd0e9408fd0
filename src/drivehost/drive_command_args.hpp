#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumen::drivehost {

// What the drive commands make of the page's arguments.

// The letter trimmed, its trailing colons dropped, upper-cased, one colon added: "q: " -> "Q:".
std::string mount_point_of_letter(std::string_view letter);

// (total, free): only both sizes together say anything; more used than total leaves nothing free.
std::pair<std::uint64_t, std::uint64_t> drive_sizes(std::optional<std::uint64_t> total,
                                                    std::optional<std::uint64_t> used);

}  // namespace lumen::drivehost
