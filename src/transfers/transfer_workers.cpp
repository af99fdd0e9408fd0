/*
 * Thread bodies that run one transfer each and drop its result, since run_download and run_upload
 * have already sent its final event by then.
 */
#include "src/transfers/transfer_workers.hpp"

#include "src/transfers/progress.hpp"
#include "src/transfers/transfer_runs.hpp"

namespace lumen {

void download_to_worker(AppHandle app, std::string token, std::string fileId, std::string destPath,
                        std::optional<std::uint64_t> size) {
  (void)run_download(app, token, fileId, destPath, size);
}

void upload_paths_worker(AppHandle app, std::string token, std::string path, std::optional<std::string> folderId) {
  const std::string name = transfer_display_name(path);
  // The upload reads from the very path it is named by, so path is passed as both absPath and
  // read_from.
  emit_xfer_progress(app,
                     XferProgress{upload_transfer_id(path), name, "upload", 0, 0, XferState::running, std::nullopt});
  (void)run_upload(app, token, path, path, name, folderId);
}

}  // namespace lumen
