/*
 * Sends a local file's content as the body of one PUT to a presigned URL, either directly or after
 * asking the API for that URL. put_attempt is one try: it opens the file, streams it through a
 * ProgressReader and checks afterwards that exactly size bytes went out. put_file_to_url repeats
 * it under with_retry, and put_file_through_grant puts the grant request in front.
 */
#include "core/transfer/object_put.hpp"

#include "core/api_call.hpp"
#include "core/records.hpp"
#include "core/transfer/local_source.hpp"
#include "core/transfer/progress_reader.hpp"

namespace lumen {
namespace {

std::expected<void, ErrorKind> put_attempt(HttpClient& client, const std::string& url,
                                           const std::filesystem::path& path, std::string_view mime, std::uint64_t size,
                                           const ProgressFn& on_progress) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(file.error());
  ProgressReader reader(on_progress, std::move(*file), size);
  HttpRequest request = presigned_request(HttpMethod::put, url);
  request.headers.push_back({"Content-Type", std::string(mime)});
  request.body = reader.body();
  request.content_size = size;
  // The reply's body is read and dropped; only whether the request succeeded matters.
  const BodySink discard = [](std::string_view) { return true; };
  const auto reply = http_send(client, request, discard);
  // Checked before the reply, so a local read failure reports io even when it also made the
  // request fail.
  if (reader.failed()) return std::unexpected(ErrorKind::io);
  if (!reply) return std::unexpected(classify_http_error(reply.error()));
  // A request can succeed while the file grew past size, because the body stopped at size bytes;
  // this check catches that case.
  if (!reader.finished_whole()) return std::unexpected(ErrorKind::io);
  return {};
}

}  // namespace

std::expected<std::uint64_t, ErrorKind> single_put_size(const std::filesystem::path& path) {
  const auto size = regular_file_size(path);
  // An error from regular_file_size passes through unchanged.
  if (size && *size > kSinglePutLimit) return std::unexpected(ErrorKind::too_large);
  return size;
}

std::expected<void, ErrorKind> put_file_to_url(HttpClient& client, const std::string& url,
                                               const std::filesystem::path& path, std::string_view mime,
                                               std::uint64_t size, const ProgressFn& on_progress,
                                               const RetrySleep& sleep) {
  return with_retry([&] { return put_attempt(client, url, path, mime, size, on_progress); }, sleep);
}

std::expected<std::string, ErrorKind> put_file_through_grant(ApiSession& session, std::string_view grant_path,
                                                             const std::string& grant_body,
                                                             const std::filesystem::path& path, std::string_view mime,
                                                             std::uint64_t size, const ProgressFn& on_progress) {
  auto grant = session.post(grant_path, grant_body, decode_upload_url);
  if (!grant) return std::unexpected(grant.error());
  const auto put = put_file_to_url(session.client, grant->url, path, mime, size, on_progress, session.sleep);
  if (!put) return std::unexpected(put.error());
  // The key is moved out of the grant, which is not used again.
  return std::move(grant->key);
}

}  // namespace lumen
