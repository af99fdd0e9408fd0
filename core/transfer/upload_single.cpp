#include "core/transfer/upload_single.hpp"

#include "core/api_call.hpp"
#include "core/content_type.hpp"
#include "core/json_body.hpp"
#include "core/records.hpp"
#include "core/transfer/confirmed_id.hpp"
#include "core/transfer/local_source.hpp"
#include "core/transfer/object_put.hpp"

namespace lumen {

std::expected<UploadedFile, ErrorKind> upload_single(std::string_view base, std::string_view token,
                                                     const std::filesystem::path& path, std::string_view name,
                                                     const std::optional<std::string>& folderId,
                                                     const ProgressFn& on_progress, const RetrySleep& sleep) {
  const auto size = regular_file_size(path);
  if (!size) return std::unexpected(size.error());
  if (*size > kSinglePutLimit) return std::unexpected(ErrorKind::too_large);
  const std::string mime(content_type_for(name));
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  const std::string bearer = bearer_value(token);

  const auto grant = with_retry(
      [&] {
        const std::string body = json_body(
            {{"folderId", json_optional(folderId)}, {"mimeType", mime}, {"name", name}, {"size", *size}});
        return fetch_record(*client, api_request(HttpMethod::post, base, "/storage/upload-url", bearer, body),
                            decode_upload_url);
      },
      sleep);
  if (!grant) return std::unexpected(grant.error());

  const auto put = put_file_to_url(*client, grant->url, path, mime, *size, on_progress, sleep);
  if (!put) return std::unexpected(put.error());

  const auto id = with_retry(
      [&] {
        const std::string body =
            json_body({{"folderId", json_optional(folderId)}, {"key", grant->key}, {"name", name}});
        return fetch_record(*client, api_request(HttpMethod::post, base, "/storage/confirm", bearer, body),
                            confirmed_id);
      },
      sleep);
  if (!id) return std::unexpected(id.error());

  report(on_progress, *size, *size);
  return UploadedFile{*id, *size};
}

}  // namespace lumen
