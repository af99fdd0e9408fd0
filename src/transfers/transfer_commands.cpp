// The six transfer commands. download_to and upload_paths answer at once and leave their
// transfers to detached threads; the other four run inside the blocking job that the
// dispatcher gives each task, so their final event is out before the task answers.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/descriptor_path.hpp"
#include "platform/io_error.hpp"
#include "src/machine/sync_folder.hpp"
#include "src/transfers/commands.hpp"
#include "src/transfers/detached_thread.hpp"
#include "src/transfers/final_event.hpp"
#include "src/transfers/progress.hpp"
#include "src/transfers/sync_destination.hpp"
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

// A sync upload sends only a file reached from the sync folder it lies in without a link, as the
// sync folder's other commands reach theirs: a link there, in the file's name or in place of a
// folder on the way, would send bytes from outside the folder to the cloud. The file is opened
// here and the upload reads that open file, so nothing swapped in at its name afterwards is sent.
// Fails with an errno: EINVAL for a path outside every sync folder or one that reaches a link.
std::expected<FileHandle, int> open_sync_source(const std::string& path) {
  const auto root = sync_root_of(path);
  if (!root) return std::unexpected(EINVAL);
  const auto item = open_below_root(*root, path, MissingFolders::stop);
  // The walk's no-follow open meets a link in place of a folder as it meets a file there.
  if (!item) return std::unexpected(item.error() == ENOTDIR ? ELOOP : item.error());
  // Without blocking: a pipe swapped in at the name would otherwise hold the open until a writer came.
  FileHandle file(openat(item->folder.get(), item->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(errno);
  struct stat info {};
  if (fstat(file.get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(EISDIR);
  return file;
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
                                            std::optional<LocalStamp> expected, std::optional<std::string> versionId,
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
