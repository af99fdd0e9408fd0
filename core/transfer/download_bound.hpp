#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/http_client.hpp"

namespace lumen {

// What a disk holds, in bytes: what an unprivileged writer may still take, and its whole size.
struct DiskSpace {
  std::uint64_t free = 0;
  std::uint64_t size = 0;
};

// The space of the disk holding `folder`; none when it cannot say.
using DiskSpaceQuery = std::function<std::optional<DiskSpace>(const std::filesystem::path& folder)>;

// Every download asks `query` from now on (tests stand in a disk of their own); an empty one puts
// back the system's answer.
void set_disk_space_query(DiskSpaceQuery query);

// The free space no download takes, so that the user's disk never fills: the larger of 256 MiB
// and 2 % of the disk, at most 2 GiB, and never more than half the disk (a small disk of its own
// for the drive's cache still takes small files).
std::uint64_t disk_reserve(std::uint64_t disk_size);

// What one download into a destination is held to, from its start to its end. Every download
// path (file, sync and version downloads, the drive's cache, folder archives) goes through it.
struct DownloadBound {
  std::filesystem::path folder;  // where the bytes land, whose disk is watched
  // The most decoded bytes: the size the service announced where the caller knows it, otherwise
  // the room above the reserve at the start; none when the disk cannot say.
  std::optional<std::uint64_t> max_bytes;
  bool announced = false;
  std::uint64_t next_look = 0;  // the bytes written at which the disk is looked at again
};

// The bound of a download into dest of `announced` bytes, or of unknown size. ENOSPC when the
// announced size does not fit above the disk's reserve: refused before any byte comes.
std::expected<DownloadBound, int> download_bound(std::optional<std::uint64_t> announced,
                                                 const std::filesystem::path& dest);

enum class BoundCheck { fits, past_announced, disk_full };

// Whether `chunk` more bytes after `written` may be written: past the announced size the body is
// not the file; a disk whose free space fell to the reserve (another writer, or a download of
// unknown size that took its room) takes nothing more.
BoundCheck admit(DownloadBound& bound, std::uint64_t written, std::uint64_t chunk);

// Holds the request for the download's content to the bound on the wire as well as decoded (a
// compressed reply may cross the wire as a stream of empty blocks without end), with a little
// room for the encoding's own bytes, and gives it the deadline of a transfer of that size.
void hold_to_bound(HttpRequest& request, const DownloadBound& bound);

}  // namespace lumen
