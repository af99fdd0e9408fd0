#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/host/command_result.hpp"
#include "src/shell/app_handle.hpp"
#include "src/syncfolder/sync_placement.hpp"

namespace lumen {

// Transfers that hand their work to detached threads and answer at once.
CommandResult<Null> download_to(const AppHandle& app, std::string token, std::string fileId, std::string destPath,
                                std::optional<std::uint64_t> size);
CommandResult<Null> upload_paths(const AppHandle& app, std::string token, std::vector<std::string> paths,
                                 std::optional<std::string> folderId);

// Transfers that run on the blocking pool and answer when they end.
// download_sync writes only below the sync folder root, which must be the sync folder destPath
// lies in (see sync_root_named), never through a link inside it, and never over anything but the
// file the engine expects there (none, or one of that stamp). With a versionId it writes that
// earlier version of the file.
CommandResult<PlacedDownload> download_sync(const AppHandle& app, std::string token, std::string fileId,
                                            std::string destPath, std::string root,
                                            std::optional<ExpectedStamp> expected, std::optional<std::string> versionId,
                                            std::optional<std::uint64_t> size);
CommandResult<std::string> upload_sync(const AppHandle& app, std::string token, std::string absPath, std::string relDir,
                                       std::string name);
CommandResult<std::string> upload_to_folder(const AppHandle& app, std::string token, std::string absPath, std::string name,
                                            std::optional<std::string> folderId);
CommandResult<Null> replace_sync(const AppHandle& app, std::string token, std::string fileId, std::string absPath,
                                 std::string name);
CommandResult<Null> download_authed_to(std::string token, std::string path, std::string method,
                                       std::optional<std::string> body, std::string destPath,
                                       std::optional<std::uint64_t> size);
CommandResult<Null> download_with_headers_to(std::string url, std::map<std::string, std::string> headers,
                                             std::string destPath);

}  // namespace lumen
