/*
 * Opens a transfer's ApiSession around a newly made HTTP client, and builds the JSON body that
 * announces a new file.
 */
#include "core/transfer/api_session.hpp"

#include "core/json_body.hpp"

namespace lumen {

std::expected<ApiSession, ErrorKind> open_session(std::string_view base, std::string_view token,
                                                  const RetrySleep& sleep) {
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  // The bearer value is built once here, so every retried post of the session reuses it.
  return ApiSession{std::move(*client), base, bearer_value(token), sleep};
}

std::string new_file_body(const std::optional<std::string>& folderId, std::string_view mime, std::string_view name,
                          std::uint64_t size) {
  return json_body({{"folderId", json_optional(folderId)}, {"mimeType", mime}, {"name", name}, {"size", size}});
}

}  // namespace lumen
