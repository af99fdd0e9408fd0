#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/error_kind.hpp"
#include "core/transfer/upload.hpp"
#include "src/shell/app_handle.hpp"
#include "src/syncfolder/sync_placement.hpp"

// One transfer each, from a fresh progress context to its final event: the running events
// come from the core library's reports, and the final event is out before the call returns,
// so a caller that answers afterwards never answers ahead of it. Each call blocks its thread
// for the whole transfer.

namespace lumen {

// Into destPath, as "dn:" + fileId. Both downloads bring at most `size` bytes, the size the
// service announced for the file or version (see download_bound).
std::expected<void, ErrorKind> run_download(const AppHandle& app, const std::string& token, const std::string& fileId,
                                            const std::string& destPath, std::optional<std::uint64_t> size);

// Into destPath below the sync folder root, reached without following a link (see
// open_sync_destination); a destination that cannot be reached so fails with io before any request.
// The bytes replace only what the engine listed there (see place_sync_download). They are the
// file's current content, or with a versionId that earlier version's.
std::expected<PlacedDownload, ErrorKind> run_sync_download(const AppHandle& app, const std::string& token,
                                                           const std::string& fileId, const std::string& versionId,
                                                           const std::string& root,
                                                           const std::string& destPath,
                                                           const std::optional<ExpectedStamp>& expected,
                                                           std::optional<std::uint64_t> size);

// A new cloud file called name in folderId (absent: the drive's root), as "up:" + absPath. The
// bytes are read from read_from: absPath itself, or a path naming the file already opened there
// (a descriptor path), so that what is sent is the file the caller looked at.
std::expected<UploadedFile, ErrorKind> run_upload(const AppHandle& app, const std::string& token,
                                                  const std::string& absPath, const std::string& read_from,
                                                  const std::string& name,
                                                  const std::optional<std::string>& folderId);

// As run_upload, into the folder path relDir below the drive's root ("/" between folder names,
// "\" a character of a name), found or created afresh on every call; a failed look-up, or a
// relDir with a "." or ".." folder (io), ends the transfer before any upload.
std::expected<UploadedFile, ErrorKind> run_upload_into_path(const AppHandle& app, const std::string& token,
                                                            const std::string& absPath, const std::string& read_from,
                                                            const std::string& relDir, const std::string& name);

// New content for the cloud file fileId, as "up:" + absPath, read from read_from as for run_upload.
std::expected<void, ErrorKind> run_replace(const AppHandle& app, const std::string& token, const std::string& fileId,
                                           const std::string& absPath, const std::string& read_from,
                                           const std::string& name);

}  // namespace lumen
