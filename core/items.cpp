#include "core/items.hpp"

#include "core/api_call.hpp"
#include "core/json_body.hpp"
#include "core/url.hpp"

namespace lumen {
namespace {

std::string item_path(std::string_view id, bool is_folder) {
  return std::string(is_folder ? "/storage/folders/" : "/storage/files/") + url_component(id);
}

std::expected<void, ErrorKind> send_once(std::string_view base, std::string_view token, HttpMethod method,
                                         const std::string& path, std::optional<std::string> body) {
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  return send_unread(*client, api_request(method, base, path, bearer_value(token), std::move(body)));
}

}  // namespace

std::expected<void, ErrorKind> delete_item(std::string_view base, std::string_view token, std::string_view id,
                                           bool is_folder) {
  return send_once(base, token, HttpMethod::delete_, item_path(id, is_folder), std::nullopt);
}

std::expected<void, ErrorKind> rename_item(std::string_view base, std::string_view token, std::string_view id,
                                           std::string_view new_name, bool is_folder) {
  return send_once(base, token, HttpMethod::patch, item_path(id, is_folder) + "/rename",
                   json_body({{"name", new_name}}));
}

std::expected<void, ErrorKind> move_item(std::string_view base, std::string_view token, std::string_view id,
                                         const std::optional<std::string>& destination, bool is_folder) {
  const std::string_view member = is_folder ? "parentId" : "folderId";
  return send_once(base, token, HttpMethod::patch, item_path(id, is_folder) + "/move",
                   json_body({{member, json_optional(destination)}}));
}

}  // namespace lumen
