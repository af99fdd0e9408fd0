#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumen::platform {

// Replaces the whole content of `path` with `bytes` so that a crash leaves either the old
// or the new content, never a truncated file: a temporary file in the same folder is
// written, flushed to disk and renamed over the destination. An existing file keeps its
// permission bits; a new one is 0600. The error is the system's text ("<message> (os error N)").
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lumen::platform
