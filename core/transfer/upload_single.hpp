#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/retry.hpp"
#include "core/transfer/progress.hpp"
#include "core/transfer/upload.hpp"

namespace lumen {

// One request for the bytes: upload URL, one streamed PUT, confirm.
std::expected<UploadedFile, ErrorKind> upload_single(std::string_view base, std::string_view token,
                                                     const std::filesystem::path& path, std::string_view name,
                                                     const std::optional<std::string>& folderId,
                                                     const ProgressFn& on_progress, const RetrySleep& sleep);

}  // namespace lumen
