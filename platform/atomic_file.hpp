#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumen::platform {

// How far a replacement has gone when the write returns: `durable` survives the machine (the
// file and the folder's entry are flushed to the disk), `lazy` survives the process (a crash or
// a kill of it leaves the old or the new content; the system writes it out in its own time).
enum class Durability { lazy, durable };

// Replaces the whole content of `path` with `bytes` so that a crash leaves either the old
// or the new content, never a truncated file: a temporary file in the same folder is
// written, flushed to disk (when durable) and renamed over the destination. An existing file
// keeps its permission bits; a new one is 0600. The error is the system's text
// ("<message> (os error N)").
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   Durability durability = Durability::durable);

}  // namespace lumen::platform
