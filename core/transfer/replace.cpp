#include "core/transfer/replace.hpp"

#include <string>

#include "core/api_call.hpp"
#include "core/content_type.hpp"
#include "core/json_body.hpp"
#include "core/records.hpp"
#include "core/transfer/local_source.hpp"
#include "core/transfer/object_put.hpp"
#include "core/url.hpp"

namespace lumen {

std::expected<void, ErrorKind> replace_file(std::string_view base, std::string_view token, std::string_view fileId,
                                            const std::filesystem::path& path, std::string_view name,
                                            const ProgressFn& on_progress, const RetrySleep& sleep) {
  const auto size = regular_file_size(path);
  if (!size) return std::unexpected(size.error());
  if (*size > kSinglePutLimit) return std::unexpected(ErrorKind::too_large);
  const std::string mime(content_type_for(name));
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  const std::string bearer = bearer_value(token);
  const std::string file_path = "/storage/files/" + url_component(fileId);

  const auto grant = with_retry(
      [&] {
        const std::string body = json_body({{"mimeType", mime}, {"size", *size}});
        return fetch_record(*client, api_request(HttpMethod::post, base, file_path + "/replace-url", bearer, body),
                            decode_upload_url);
      },
      sleep);
  if (!grant) return std::unexpected(grant.error());

  const auto put = put_file_to_url(*client, grant->url, path, mime, *size, on_progress, sleep);
  if (!put) return std::unexpected(put.error());

  const auto confirmed = with_retry(
      [&] {
        const std::string body = json_body({{"key", grant->key}});
        return send_unread(*client, api_request(HttpMethod::post, base, file_path + "/replace-confirm", bearer, body));
      },
      sleep);
  if (!confirmed) return std::unexpected(confirmed.error());

  report(on_progress, *size, *size);
  return {};
}

}  // namespace lumen
