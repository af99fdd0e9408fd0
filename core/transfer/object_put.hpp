#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/http_client.hpp"
#include "core/transfer/api_session.hpp"
#include "core/retry.hpp"
#include "core/transfer/progress.hpp"

namespace lumen {

// The largest file that one PUT may carry (5 GiB; exactly 5 GiB passes).
inline constexpr std::uint64_t kSinglePutLimit = 5'368'709'120;

// The size of the regular file at path for one PUT: io when it is not a readable regular file,
// too_large above kSinglePutLimit.
std::expected<std::uint64_t, ErrorKind> single_put_size(const std::filesystem::path& path);

// PUTs the file's content to a presigned URL as one step under with_retry. Every attempt opens
// the file anew and streams it from its start through a ProgressReader; a file that cannot be
// opened, cannot be read, or no longer holds exactly size bytes ends the step with io.
std::expected<void, ErrorKind> put_file_to_url(HttpClient& client, const std::string& url,
                                               const std::filesystem::path& path, std::string_view mime,
                                               std::uint64_t size, const ProgressFn& on_progress,
                                               const RetrySleep& sleep);

// Asks the API at grant_path for a presigned URL (grant_body announces the content), then PUTs
// the file there: the steps that a new single-request upload and a replacement share. Answers
// the object key that their confirmation names.
std::expected<std::string, ErrorKind> put_file_through_grant(ApiSession& session, std::string_view grant_path,
                                                             const std::string& grant_body,
                                                             const std::filesystem::path& path, std::string_view mime,
                                                             std::uint64_t size, const ProgressFn& on_progress);

}  // namespace lumen
