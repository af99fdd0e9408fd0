/*
 * Sends the calls that change one item: delete, rename and move, of a file or a folder, each on a
 * client made for that call alone. Delete goes through send_unread and reports only success or an
 * error kind. Rename and move send a PATCH with a JSON body and collect the whole reply to take
 * the item's date from it. A failing status or a transport failure becomes an ErrorKind through
 * classify_http_error.
 */
#include "core/items.hpp"

#include "core/api_call.hpp"
#include "core/http_error.hpp"
#include "core/json_body.hpp"
#include "core/transfer/confirmed_id.hpp"
#include "core/url.hpp"

namespace lumen {
namespace {

// For example, id "abc" as a folder gives /storage/folders/abc; rename and move append their own
// last segment to this.
std::string item_path(std::string_view id, bool is_folder) {
  return std::string(is_folder ? "/storage/folders/" : "/storage/files/") + url_component(id);
}

std::expected<void, ErrorKind> send_once(std::string_view base, std::string_view token, HttpMethod method,
                                         const std::string& path, std::optional<std::string> body) {
  // A new client for each call, so calls share connections only where a KeepConnectionsIn scope is
  // in force on this thread.
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  return send_unread(*client, api_request(method, base, path, bearer_value(token), std::move(body)));
}

// The item is changed once the status says so: a reply body that breaks off or is no JSON
// object only leaves the date unknown.
std::expected<std::string, ErrorKind> send_reading_date(std::string_view base, std::string_view token,
                                                        const std::string& path, std::string body) {
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  std::string reply;
  const auto sent = http_send(*client, api_request(HttpMethod::patch, base, path, bearer_value(token), std::move(body)),
                              [&reply](std::string_view chunk) {
                                // Every chunk is kept and the sink never stops the transfer; the
                                // date is read only from a body that arrived complete.
                                reply.append(chunk);
                                return true;
                              });
  if (!sent) return std::unexpected(classify_http_error(sent.error()));
  // A broken, stopped or too-large body still counts as success with an empty date, since the
  // status already confirmed the change.
  if (sent->body != BodyEnd::complete) return std::string();
  const auto item = confirmed_file(reply);
  return item ? item->updated_at : std::string();
}

}  // namespace

std::expected<void, ErrorKind> delete_item(std::string_view base, std::string_view token, std::string_view id,
                                           bool is_folder) {
  return send_once(base, token, HttpMethod::delete_, item_path(id, is_folder), std::nullopt);
}

std::expected<std::string, ErrorKind> rename_item(std::string_view base, std::string_view token, std::string_view id,
                                                  std::string_view new_name, bool is_folder) {
  return send_reading_date(base, token, item_path(id, is_folder) + "/rename", json_body({{"name", new_name}}));
}

std::expected<std::string, ErrorKind> move_item(std::string_view base, std::string_view token, std::string_view id,
                                                const std::optional<std::string>& destination, bool is_folder) {
  // Folders name their new parent parentId and files folderId; an absent destination is sent as
  // null, as in {"folderId":null}, never left out.
  const std::string_view member = is_folder ? "parentId" : "folderId";
  return send_reading_date(base, token, item_path(id, is_folder) + "/move",
                           json_body({{member, json_optional(destination)}}));
}

}  // namespace lumen
