/*
 * Uploads a file in one request: it reads the size, picks a content type from the name, opens a
 * session, puts the bytes through an upload URL the service grants, then confirms the returned key
 * under the name and folder. Any step's failure is returned at once, so no later step runs.
 */
#include "core/transfer/upload_single.hpp"

#include "core/content_type.hpp"
#include "core/json_body.hpp"
#include "core/transfer/api_session.hpp"
#include "core/transfer/confirmed_id.hpp"
#include "core/transfer/object_put.hpp"

namespace lumen {

std::expected<UploadedFile, ErrorKind> upload_single(std::string_view base, std::string_view token,
                                                     const std::filesystem::path& path, std::string_view name,
                                                     const std::optional<std::string>& folderId,
                                                     const ProgressFn& on_progress, const RetrySleep& sleep) {
  // One size read serves the grant request, the PUT and the returned record.
  const auto size = single_put_size(path);
  if (!size) return std::unexpected(size.error());
  const std::string_view mime = content_type_for(name);
  auto session = open_session(base, token, sleep);
  if (!session) return std::unexpected(session.error());

  const auto key = put_file_through_grant(*session, "/storage/upload-url", new_file_body(folderId, mime, name, *size),
                                         path, mime, *size, on_progress);
  if (!key) return std::unexpected(key.error());
  const auto confirmed = session->post("/storage/confirm",
                                json_body({{"folderId", json_optional(folderId)}, {"key", *key}, {"name", name}}),
                                confirmed_file);
  if (!confirmed) return std::unexpected(confirmed.error());

  // The full count is reported only once the confirm has succeeded.
  report(on_progress, *size, *size);
  return UploadedFile{confirmed->id, *size, confirmed->updated_at};
}

}  // namespace lumen
