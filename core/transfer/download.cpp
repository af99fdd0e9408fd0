/*
 * Downloads a cloud file's content in two stages: an authorized GET asks the API for a signed
 * content address, then a second GET streams the body into a temporary file beside the
 * destination. download_to_temp runs both stages, each under with_retry, on one HTTP client, and
 * content_attempt holds every attempt to one shared DownloadBound. The public calls differ in the
 * address asked for and in what they do with the finished file: move it onto dest, check its size
 * first, or hand it back.
 */
#include "core/transfer/download.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "core/api_call.hpp"
#include "core/records.hpp"
#include "core/transfer/content_length.hpp"
#include "core/transfer/download_bound.hpp"
#include "core/url.hpp"

namespace lumen {
namespace {

// local_errno stays 0 unless the local file gave one.
std::unexpected<DownloadFailure> failed(ErrorKind kind, int local_errno = 0) {
  return std::unexpected(DownloadFailure{kind, local_errno});
}

// One GET of the content into the temporary file, which is emptied first, so a retried attempt
// starts again from byte 0. The file is made only once the reply is a success. A body longer
// than the announced size is broken off there (the service said the file is no bigger), and so
// is one that would take the disk's reserve.
std::expected<void, DownloadFailure> content_attempt(HttpClient& client, const std::string& url, TempFile& temp,
                                                     const ProgressFn& on_progress, DownloadBound& bound) {
  // Counts only this attempt's bytes, since each attempt begins with an emptied file.
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool started = false;
  std::optional<DownloadFailure> local_failure;
  // Runs at most once per attempt: at the first chunk, or after the reply for an empty body; a
  // reply that fails before any chunk never touches the file.
  const auto start = [&]() -> bool {
    started = true;
    total = parse_content_length(reply_header(client, "Content-Length"));
    const auto made = temp.start();
    // The errno of making the file is kept so a caller can tell a full disk apart.
    if (!made) local_failure = DownloadFailure{ErrorKind::io, made.error()};
    return made.has_value();
  };
  // Returning false breaks off the body; local_failure then says why.
  const BodySink write_chunk = [&](std::string_view chunk) {
    if (!started && !start()) return false;
    // past_announced means the body outgrew the size the service gave, so the reply is wrong
    // (server); disk_full is told as ENOSPC, as a real full disk would be.
    if (const auto check = admit(bound, done, chunk.size()); check != BoundCheck::fits) {
      local_failure = check == BoundCheck::past_announced ? DownloadFailure{ErrorKind::server}
                                                          : DownloadFailure{ErrorKind::io, ENOSPC};
      return false;
    }
    const auto wrote = temp.write(chunk);
    if (!wrote) {
      local_failure = DownloadFailure{ErrorKind::io, wrote.error()};
      return false;
    }
    // Counted only after a successful write, so progress never runs ahead of the file.
    done += chunk.size();
    report(on_progress, done, total);
    return true;
  };
  // Built without the bearer; hold_to_bound then caps the wire bytes and sets the transfer
  // deadline from the bound.
  HttpRequest request = presigned_request(HttpMethod::get, url);
  hold_to_bound(request, bound);
  const auto reply = http_send(client, request, write_chunk);
  // A refusal by the sink decides the failure, whatever the reply says after being broken off.
  if (local_failure) return std::unexpected(*local_failure);
  if (!reply) return failed(classify_http_error(reply.error()));
  // Past the wire bound, which the sink's own bound comes before: bytes that decode to little or
  // nothing, as no encoding of a real file does.
  if (reply->body == BodyEnd::too_large) return failed(ErrorKind::server);
  // Any other end short of complete counts as network, the one kind with_retry tries again.
  if (reply->body != BodyEnd::complete) return failed(ErrorKind::network);
  // A zero-length success never called the sink, so the empty file is made here; if that fails,
  // start has set local_failure.
  if (!started && !start()) return std::unexpected(*local_failure);  // an empty body
  return {};
}

// Where the service hands out the signed address of a file's current content, or of one of its
// earlier versions.
std::string content_address(std::string_view fileId, std::string_view versionId) {
  // E.g. file abc with version v1 gives /storage/files/abc/versions/v1/download-url.
  const std::string file = "/storage/files/" + url_component(fileId);
  if (versionId.empty()) return file + "/download-url";
  return file + "/versions/" + url_component(versionId) + "/download-url";
}

std::expected<TempFile, DownloadFailure> download_to_temp(std::string_view base, std::string_view token,
                                                          const std::string& path, const std::filesystem::path& dest,
                                                          const ProgressFn& on_progress,
                                                          std::optional<std::uint64_t> max_bytes,
                                                          const RetrySleep& sleep) {
  auto client = make_http_client();
  if (!client) return failed(client.error());
  const std::string bearer = bearer_value(token);
  // The address lookup is its own retried step, so a failing content attempt never asks for the
  // address again.
  const auto source = with_retry(
      [&] { return fetch_record(*client, api_request(HttpMethod::get, base, path, bearer), decode_download_url); },
      sleep);
  if (!source) return failed(source.error());

  // The missing folders of dest are made first, errors ignored, so the temporary file has
  // somewhere to go.
  if (dest.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(dest.parent_path(), ignored);
  }
  auto temp = TempFile::beside(dest);
  if (!temp) return failed(ErrorKind::io, temp.error());
  // Made once and shared by all attempts; an announced size above the disk's room fails here,
  // before any content is asked for.
  auto bound = download_bound(max_bytes, dest);
  if (!bound) return failed(ErrorKind::io, bound.error());
  // The retries go by kind; the last attempt's failure is the one told.
  DownloadFailure last_failure;
  const auto content = with_retry(
      [&]() -> std::expected<void, ErrorKind> {
        auto attempt = content_attempt(*client, source->url, *temp, on_progress, *bound);
        if (attempt) return {};
        last_failure = attempt.error();
        return std::unexpected(last_failure.kind);
      },
      sleep);
  // last_failure is set here, since the step fails only after an attempt failed and stored it.
  if (!content) return std::unexpected(last_failure);
  return std::move(*temp);
}

std::expected<void, DownloadFailure> download_limited(std::string_view base, std::string_view token,
                                                      std::string_view fileId, const std::filesystem::path& dest,
                                                      const ProgressFn& on_progress,
                                                      std::optional<std::uint64_t> max_bytes, const RetrySleep& sleep) {
  auto temp = download_to_temp(base, token, content_address(fileId, {}), dest, on_progress, max_bytes, sleep);
  if (!temp) return std::unexpected(temp.error());
  if (const auto moved = temp->move_onto(dest); !moved) return failed(ErrorKind::io, moved.error());
  return {};
}

}  // namespace

std::expected<void, ErrorKind> download_file(std::string_view base, std::string_view token, std::string_view fileId,
                                             const std::filesystem::path& dest, const ProgressFn& on_progress,
                                             std::optional<std::uint64_t> announced_size, const RetrySleep& sleep) {
  const auto downloaded = download_limited(base, token, fileId, dest, on_progress, announced_size, sleep);
  // Only the kind is passed on; the errno of a local failure is dropped.
  if (!downloaded) return std::unexpected(downloaded.error().kind);
  return {};
}

std::expected<TempFile, DownloadFailure> download_beside(std::string_view base, std::string_view token,
                                                         std::string_view fileId, const std::filesystem::path& dest,
                                                         const ProgressFn& on_progress,
                                                         std::optional<std::uint64_t> announced_size,
                                                         const RetrySleep& sleep) {
  return download_to_temp(base, token, content_address(fileId, {}), dest, on_progress, announced_size, sleep);
}

std::expected<TempFile, DownloadFailure> download_version_beside(std::string_view base, std::string_view token,
                                                                 std::string_view fileId, std::string_view versionId,
                                                                 const std::filesystem::path& dest,
                                                                 const ProgressFn& on_progress,
                                                                 std::optional<std::uint64_t> announced_size,
                                                                 const RetrySleep& sleep) {
  return download_to_temp(base, token, content_address(fileId, versionId), dest, on_progress, announced_size, sleep);
}

std::expected<void, DownloadFailure> download_file_exactly(std::string_view base, std::string_view token,
                                                           std::string_view fileId, const std::filesystem::path& dest,
                                                           std::uint64_t size, const RetrySleep& sleep) {
  // size is also the bound, so a longer body already fails while it arrives; only a shorter one
  // needs the check below. No progress is reported.
  auto temp = download_to_temp(base, token, content_address(fileId, {}), dest, nullptr, size, sleep);
  if (!temp) return std::unexpected(temp.error());
  std::error_code error;
  const std::uint64_t written = std::filesystem::file_size(temp->path(), error);
  if (error) return failed(ErrorKind::io, error.value());
  // E.g. size 1000 with a complete 900-byte body reaches here and fails as server, leaving dest
  // untouched.
  if (written != size) return failed(ErrorKind::server);
  if (const auto moved = temp->move_onto(dest); !moved) return failed(ErrorKind::io, moved.error());
  return {};
}

}  // namespace lumen
