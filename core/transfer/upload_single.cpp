#include "core/transfer/upload_single.hpp"

#include "core/content_type.hpp"
#include "core/json_body.hpp"
#include "core/records.hpp"
#include "core/transfer/api_session.hpp"
#include "core/transfer/confirmed_id.hpp"
#include "core/transfer/object_put.hpp"

namespace lumen {

std::expected<UploadedFile, ErrorKind> upload_single(std::string_view base, std::string_view token,
                                                     const std::filesystem::path& path, std::string_view name,
                                                     const std::optional<std::string>& folderId,
                                                     const ProgressFn& on_progress, const RetrySleep& sleep) {
  const auto size = single_put_size(path);
  if (!size) return std::unexpected(size.error());
  const std::string_view mime = content_type_for(name);
  auto session = open_session(base, token, sleep);
  if (!session) return std::unexpected(session.error());

  const auto grant =
      session->post("/storage/upload-url", new_file_body(folderId, mime, name, *size), decode_upload_url);
  if (!grant) return std::unexpected(grant.error());
  const auto put = put_file_to_url(session->client, grant->url, path, mime, *size, on_progress, sleep);
  if (!put) return std::unexpected(put.error());
  const auto id = session->post("/storage/confirm",
                                json_body({{"folderId", json_optional(folderId)}, {"key", grant->key}, {"name", name}}),
                                confirmed_id);
  if (!id) return std::unexpected(id.error());

  report(on_progress, *size, *size);
  return UploadedFile{*id, *size};
}

}  // namespace lumen
