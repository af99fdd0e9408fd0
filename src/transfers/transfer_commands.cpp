// The six transfer commands. download_to and upload_paths answer at once and leave their
// transfers to detached threads; the other four run inside the blocking job that the
// dispatcher gives each task, so their final event is out before the task answers.
#include <cerrno>

#include "platform/descriptor_path.hpp"
#include "platform/io_error.hpp"
#include "src/syncfolder/sync_folder.hpp"
#include "src/syncfolder/sync_source.hpp"
#include "src/transfers/commands.hpp"
#include "src/transfers/detached_thread.hpp"
#include "src/transfers/final_event.hpp"
#include "src/transfers/progress.hpp"
#include "src/transfers/transfer_runs.hpp"
#include "src/transfers/transfer_workers.hpp"

namespace lumen {
namespace {

std::unexpected<std::string> kind_text(ErrorKind kind) { return std::unexpected(std::string(error_kind_name(kind))); }

// The page names the sync folder a download goes to; it counts only where it is the sync folder
// dest lies in, so no page chooses the folder a download lands in. Refused before any request,
// with the system's text rather than a kind, as no transfer was started.
std::expected<void, std::string> check_sync_root(const std::string& dest, const std::string& root) {
  if (!sync_root_named(dest, root)) return std::unexpected(platform::io_error_text(EINVAL));
  return {};
}

// Refused before any request, with the system's text, as a foreign root is; any other failure to
// reach the file ends its transfer with io, as an upload that cannot read its file does.
std::unexpected<std::string> unreadable_source(const AppHandle& app, const std::string& absPath,
                                               const std::string& name, int error) {
  if (error == EINVAL || error == ELOOP) return std::unexpected(platform::io_error_text(EINVAL));
  emit_transfer_failed(app, upload_transfer_id(absPath), name, "upload", ErrorKind::io);
  return kind_text(ErrorKind::io);
}

}  // namespace

CommandResult<Null> download_to(const AppHandle& app, std::string token, std::string fileId, std::string destPath,
                                std::optional<std::uint64_t> size) {
  std::string id = download_transfer_id(fileId);
  std::string name = transfer_display_name(destPath);
  const bool started = start_detached(
      [app, token = std::move(token), fileId = std::move(fileId), destPath = std::move(destPath), size]() mutable {
        download_to_worker(std::move(app), std::move(token), std::move(fileId), std::move(destPath), size);
      });
  // Without a thread the transfer would otherwise stay unseen: the page only learns from events.
  if (!started) emit_transfer_failed(app, std::move(id), std::move(name), "download", ErrorKind::io);
  return Null{};
}

CommandResult<Null> upload_paths(const AppHandle& app, std::string token, std::vector<std::string> paths,
                                 std::optional<std::string> folderId) {
  for (auto& path : paths) {
    std::string id = upload_transfer_id(path);
    std::string name = transfer_display_name(path);
    const bool started = start_detached([app, token, path = std::move(path), folderId]() mutable {
      upload_paths_worker(std::move(app), std::move(token), std::move(path), std::move(folderId));
    });
    if (!started) emit_transfer_failed(app, std::move(id), std::move(name), "upload", ErrorKind::io);
  }
  return Null{};
}

CommandResult<PlacedDownload> download_sync(const AppHandle& app, std::string token, std::string fileId,
                                            std::string destPath, std::string root,
                                            std::optional<ExpectedStamp> expected, std::optional<std::string> versionId,
                                            std::optional<std::uint64_t> size) {
  if (auto checked = check_sync_root(destPath, root); !checked) return std::unexpected(checked.error());
  auto placed = run_sync_download(app, token, fileId, versionId.value_or(""), root, destPath, expected, size);
  if (!placed) return kind_text(placed.error());
  return std::move(*placed);
}

CommandResult<std::string> upload_sync(const AppHandle& app, std::string token, std::string absPath, std::string relDir,
                                       std::string name) {
  const auto source = open_sync_source(absPath);
  if (!source) return unreadable_source(app, absPath, name, source.error());
  auto uploaded = run_upload_into_path(app, token, absPath, platform::descriptor_path(source->get()), relDir, name);
  if (!uploaded) return kind_text(uploaded.error());
  return std::move(uploaded->id);
}

CommandResult<std::string> upload_to_folder(const AppHandle& app, std::string token, std::string absPath,
                                            std::string name, std::optional<std::string> folderId) {
  auto uploaded = run_upload(app, token, absPath, absPath, name, folderId);
  if (!uploaded) return kind_text(uploaded.error());
  return std::move(uploaded->id);
}

CommandResult<Null> replace_sync(const AppHandle& app, std::string token, std::string fileId, std::string absPath,
                                 std::string name) {
  const auto source = open_sync_source(absPath);
  if (!source) return unreadable_source(app, absPath, name, source.error());
  auto replaced = run_replace(app, token, fileId, absPath, platform::descriptor_path(source->get()), name);
  if (!replaced) return kind_text(replaced.error());
  return Null{};
}

}  // namespace lumen
