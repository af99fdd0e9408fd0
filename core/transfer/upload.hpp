#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/retry.hpp"
#include "core/transfer/progress.hpp"

namespace lumen {

// A cloud file as an upload left it: its id as the service confirmed it (empty when the reply
// named none), the local file's size as read when the upload started (the size the service
// checked the content against), and the cloud's date of the file's last change as the reply
// gave it (empty when it gave none).
struct UploadedFile {
  std::string id;
  std::uint64_t size = 0;
  std::string updated_at = {};
};

// The largest file sent in one request; anything bigger goes in parts.
inline constexpr std::uint64_t kSingleUploadMax = 16'777'215;

// Uploads the file's current content as a new cloud file called name into folderId (absent: the
// drive's root). Blocks the calling thread; network failures of each step are retried with the
// given sleep between attempts.
std::expected<UploadedFile, ErrorKind> upload_file(std::string_view base, std::string_view token,
                                                   const std::filesystem::path& path, std::string_view name,
                                                   const std::optional<std::string>& folderId,
                                                   const ProgressFn& on_progress,
                                                   const RetrySleep& sleep = sleep_on_this_thread);

}  // namespace lumen
