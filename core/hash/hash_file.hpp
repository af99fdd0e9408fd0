#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace lumen {

// The BLAKE3 hash of a regular file's content as 64 lower-case hexadecimal digits, streamed
// through one 64 KiB buffer; or the error of the open or of the first failing read. A folder,
// FIFO, socket or device fails without being read (and a FIFO never blocks the open).
std::expected<std::string, std::error_code> hash_file(const std::filesystem::path& path);

}  // namespace lumen
