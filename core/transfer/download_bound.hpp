#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace lumen {

// The most bytes a download into `dest` may bring: the size the service announced for what is
// downloaded (the file's listed size, or its version's), where the caller knows it. Otherwise
// what the destination's disk can take now, so that a service sending without end fails the
// download, whose partial file then goes, before the disk is full; none when the disk cannot
// say.
std::optional<std::uint64_t> download_bound(std::optional<std::uint64_t> announced, const std::filesystem::path& dest);

}  // namespace lumen
