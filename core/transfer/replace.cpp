/*
 * Replaces a cloud file's content in one PUT. The size is checked against the single-PUT limit, a
 * grant for the file is requested and the file PUT to it, then the replacement is confirmed with
 * the key the grant answered.
 */
#include "core/transfer/replace.hpp"

#include <string>

#include "core/content_type.hpp"
#include "core/json_body.hpp"
#include "core/transfer/api_session.hpp"
#include "core/transfer/confirmed_id.hpp"
#include "core/transfer/object_put.hpp"
#include "core/url.hpp"

namespace lumen {

namespace {

std::expected<ConfirmedFile, ErrorKind> any_confirmation(std::string_view body) {
  return confirmed_file(body).value_or(ConfirmedFile{});
}

}  // namespace

std::expected<UploadedFile, ErrorKind> replace_file(std::string_view base, std::string_view token,
                                                    std::string_view fileId, const std::filesystem::path& path,
                                                    std::string_view name, const ProgressFn& on_progress,
                                                    const RetrySleep& sleep) {
  // Checked before any request, so a file over kSinglePutLimit fails as too_large without touching
  // the network.
  const auto size = single_put_size(path);
  if (!size) return std::unexpected(size.error());
  const std::string_view mime = content_type_for(name);
  auto session = open_session(base, token, sleep);
  if (!session) return std::unexpected(session.error());
  // The grant and the confirmation name the file: a 404 there means it was deleted in the cloud.
  session->classify = classify_file_request_error;
  // fileId is encoded as one path component before both endpoint paths are built from it.
  const std::string file_path = "/storage/files/" + url_component(fileId);

  const auto key = put_file_through_grant(*session, file_path + "/replace-url",
                                         json_body({{"mimeType", mime}, {"size", *size}}), path, mime, *size,
                                         on_progress);
  if (!key) return std::unexpected(key.error());
  const auto confirmed = session->post(file_path + "/replace-confirm", json_body({{"key", *key}}), any_confirmation);
  if (!confirmed) return std::unexpected(confirmed.error());

  // A final report after confirmation; the PUT's own reports track only the bytes read.
  report(on_progress, *size, *size);
  // The id answered is fileId itself, not one taken from the reply.
  return UploadedFile{std::string(fileId), *size, confirmed->updated_at};
}

}  // namespace lumen
