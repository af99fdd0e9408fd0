#pragma once

#include <optional>
#include <string>

#include "src/shell/app_handle.hpp"

// The bodies of the threads that download_to and upload_paths start. Each owns its copies
// and reports only through "xfer-progress".

namespace lumen {

void download_to_worker(AppHandle app, std::string token, std::string fileId, std::string destPath,
                        std::optional<std::uint64_t> size);

// The "running" (0, 0) event goes out first, so the page lists the upload before any byte moves.
void upload_paths_worker(AppHandle app, std::string token, std::string path, std::optional<std::string> folderId);

}  // namespace lumen
