#include "src/transfers/transfer_runs.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "core/api_base.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/download.hpp"
#include "core/transfer/replace.hpp"
#include "src/transfers/final_event.hpp"
#include "src/transfers/progress.hpp"
#include "src/syncfolder/sync_destination.hpp"

namespace lumen {
namespace {

constexpr const char* kUpload = "upload";
constexpr const char* kDownload = "download";

ProgressFn upload_reports(XferProgressCtx& ctx) {
  return [&ctx](std::uint64_t done, std::uint64_t total) { emit_progress(ctx, done, total); };
}

ProgressFn download_reports(XferProgressCtx& ctx) {
  return [&ctx](std::uint64_t done, std::uint64_t total) { emit_download_progress(ctx, done, total); };
}

// The cloud folder names of relDir, a folder path below the drive's root as the sync folder has
// it: "/" alone separates them, as on the disk, where "\" is a character of a name like any other.
// None when a name is "." or "..", which would otherwise become a cloud folder of that name; only
// "." on its own is allowed, meaning the root, like the empty text.
std::optional<std::vector<std::string>> rel_dir_names(std::string_view relDir) {
  std::vector<std::string> names;
  if (relDir == ".") return names;
  for (std::size_t start = 0; start <= relDir.size();) {
    const std::size_t end = std::min(relDir.find('/', start), relDir.size());
    const std::string_view name = relDir.substr(start, end - start);
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace

namespace {

// The download's final event, out before the caller answers.
template <class Result>
std::expected<Result, ErrorKind> download_ended(XferProgressCtx& ctx, std::expected<Result, ErrorKind> done) {
  if (!done) {
    emit_transfer_failed(ctx.app, ctx.id, ctx.name, kDownload, done.error());
    return done;
  }
  // A download's total may be unknown, so its end reports one of one.
  emit_transfer_done(ctx.app, ctx.id, ctx.name, kDownload, 1, 1);
  return done;
}

std::expected<PlacedDownload, ErrorKind> download_into_sync_folder(const std::string& token, const std::string& fileId,
                                                                   const std::string& versionId, const std::string& root,
                                                                   const std::string& destPath,
                                                                   const std::optional<ExpectedStamp>& expected,
                                                                   std::optional<std::uint64_t> size,
                                                                   const ProgressFn& on_progress) {
  // Held open for the whole download: its folder is the one the bytes land in, and it outlives
  // the temporary file, which is removed through it on a failure.
  const auto destination = open_sync_destination(root, destPath);
  if (!destination) return std::unexpected(destination.error());
  const auto into = destination->write_path();
  auto temp = versionId.empty()
                  ? download_beside(default_api_base(), token, fileId, into, on_progress, size)
                  : download_version_beside(default_api_base(), token, fileId, versionId, into, on_progress, size);
  if (!temp) return std::unexpected(temp.error().kind);
  return place_sync_download(*destination, destPath, *temp, expected);
}

}  // namespace

std::expected<void, ErrorKind> run_download(const AppHandle& app, const std::string& token, const std::string& fileId,
                                            const std::string& destPath, std::optional<std::uint64_t> size) {
  XferProgressCtx ctx{app, download_transfer_id(fileId), transfer_display_name(destPath), 0};
  return download_ended(ctx, download_file(default_api_base(), token, fileId, destPath, download_reports(ctx), size));
}

std::expected<PlacedDownload, ErrorKind> run_sync_download(const AppHandle& app, const std::string& token,
                                                           const std::string& fileId, const std::string& versionId,
                                                           const std::string& root, const std::string& destPath,
                                                           const std::optional<ExpectedStamp>& expected,
                                                           std::optional<std::uint64_t> size) {
  XferProgressCtx ctx{app, download_transfer_id(fileId), transfer_display_name(destPath), 0};
  return download_ended(ctx, download_into_sync_folder(token, fileId, versionId, root, destPath, expected, size,
                                                       download_reports(ctx)));
}

std::expected<UploadedFile, ErrorKind> run_upload(const AppHandle& app, const std::string& token,
                                                  const std::string& absPath, const std::string& read_from,
                                                  const std::string& name,
                                                  const std::optional<std::string>& folderId) {
  XferProgressCtx ctx{app, upload_transfer_id(absPath), name, 0};
  auto uploaded = upload_file(default_api_base(), token, read_from, name, folderId, upload_reports(ctx));
  if (!uploaded) {
    emit_transfer_failed(app, ctx.id, ctx.name, kUpload, uploaded.error());
    return uploaded;
  }
  emit_transfer_done(app, ctx.id, ctx.name, kUpload, uploaded->size, uploaded->size);
  return uploaded;
}

std::expected<UploadedFile, ErrorKind> run_upload_into_path(const AppHandle& app, const std::string& token,
                                                            const std::string& absPath, const std::string& read_from,
                                                            const std::string& relDir, const std::string& name) {
  FolderCache cache;
  std::expected<std::optional<std::string>, ErrorKind> folder = std::unexpected(ErrorKind::io);
  if (const auto names = rel_dir_names(relDir)) {
    folder = ensure_remote_folders(default_api_base(), token, std::nullopt, *names, cache);
  }
  if (!folder) {
    emit_transfer_failed(app, upload_transfer_id(absPath), name, kUpload, folder.error());
    return std::unexpected(folder.error());
  }
  return run_upload(app, token, absPath, read_from, name, *folder);
}

std::expected<void, ErrorKind> run_replace(const AppHandle& app, const std::string& token, const std::string& fileId,
                                           const std::string& absPath, const std::string& read_from,
                                           const std::string& name) {
  XferProgressCtx ctx{app, upload_transfer_id(absPath), name, 0};
  auto replaced = replace_file(default_api_base(), token, fileId, read_from, name, upload_reports(ctx));
  if (!replaced) {
    emit_transfer_failed(app, ctx.id, ctx.name, kUpload, replaced.error());
    return std::unexpected(replaced.error());
  }
  // Like a download, a replacement ends at one of one: the page only needs to see it complete.
  emit_transfer_done(app, ctx.id, ctx.name, kUpload, 1, 1);
  return {};
}

}  // namespace lumen
