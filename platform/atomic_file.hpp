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

// The replacement's permission bits: those of the file it replaces (0600 for a new one), or
// exactly 0600 in every case.
enum class FileBits { keep, owner_only };

// Replaces the whole content of `path` with `bytes` so that a crash leaves either the old
// or the new content, never a truncated file: a temporary file in the same folder is
// written, flushed to disk (when durable) and renamed over the destination, with the bits
// `bits` names. The error is the system's text ("<message> (os error N)").
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   Durability durability = Durability::durable,
                                                   FileBits bits = FileBits::keep);

}  // namespace lumen::platform
