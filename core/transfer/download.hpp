#pragma once

#include <expected>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error_kind.hpp"
#include "core/retry.hpp"
#include "core/transfer/progress.hpp"
#include "core/transfer/temp_file.hpp"

namespace lumen {

// Writes the content of the cloud file fileId to dest. The bytes land in a temporary file beside
// dest (its name plus a suffix ending in ".lhpart") that replaces dest by one rename only once
// the whole body has arrived, so dest never holds a partial file and keeps its old content until
// then. Reports (bytes of this attempt, announced length or 0) after every chunk written. A body
// longer than announced_size (the size the service gave for the file) is broken off there and
// fails with server. The disk's reserve stays free (see download_bound): an announced size that
// does not fit above it is refused before the content is asked for, and a download that would
// take it is broken off, both as a full disk is (io, ENOSPC). A broken or hostile service cannot
// fill the disk.
std::expected<void, ErrorKind> download_file(std::string_view base, std::string_view token, std::string_view fileId,
                                             const std::filesystem::path& dest, const ProgressFn& on_progress,
                                             std::optional<std::uint64_t> announced_size,
                                             const RetrySleep& sleep = sleep_on_this_thread);

// Why a download failed, and for a failure of the local file (io) the errno of the call that
// failed there (0 for any other kind), so a caller can tell a full disk from other trouble.
struct DownloadFailure {
  ErrorKind kind = ErrorKind::io;
  int local_errno = 0;
};

// The first part of download_file, for a caller that places the file itself: the whole body in
// a temporary file beside dest, which is removed when the answer goes unless it was placed.
std::expected<TempFile, DownloadFailure> download_beside(std::string_view base, std::string_view token,
                                                         std::string_view fileId, const std::filesystem::path& dest,
                                                         const ProgressFn& on_progress,
                                                         std::optional<std::uint64_t> announced_size,
                                                         const RetrySleep& sleep = sleep_on_this_thread);

// download_beside for the earlier version versionId of the file, as its version list names it.
std::expected<TempFile, DownloadFailure> download_version_beside(std::string_view base, std::string_view token,
                                                                 std::string_view fileId, std::string_view versionId,
                                                                 const std::filesystem::path& dest,
                                                                 const ProgressFn& on_progress,
                                                                 std::optional<std::uint64_t> announced_size,
                                                                 const RetrySleep& sleep = sleep_on_this_thread);

// download_file of a file the caller knows the size of: a body of any other length, longer or
// shorter, is not that file and fails with server, leaving dest as it was. A failure of the
// local file tells its errno.
std::expected<void, DownloadFailure> download_file_exactly(std::string_view base, std::string_view token,
                                                           std::string_view fileId, const std::filesystem::path& dest,
                                                           std::uint64_t size,
                                                           const RetrySleep& sleep = sleep_on_this_thread);

}  // namespace lumen
