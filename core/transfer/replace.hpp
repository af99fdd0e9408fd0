#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/retry.hpp"
#include "core/transfer/progress.hpp"
#include "core/transfer/upload.hpp"

namespace lumen {

// Gives the cloud file fileId the content of the local file at path, in one PUT of at most
// 5 GiB. name only chooses the content type; the cloud file keeps its name and id. Returns the
// file as the replacement left it; a confirming reply of any body is a success, one that names
// no date of change gives an empty updated_at.
std::expected<UploadedFile, ErrorKind> replace_file(std::string_view base, std::string_view token, std::string_view fileId,
                                            const std::filesystem::path& path, std::string_view name,
                                            const ProgressFn& on_progress,
                                            const RetrySleep& sleep = sleep_on_this_thread);

}  // namespace lumen
