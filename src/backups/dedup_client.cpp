/*
 * Asks the service whether it already stores content with a given hash, and records a
 * just-uploaded file's hash, each with one request on a fresh client. backup_have posts the hash
 * as the sole "keys" element and lets reply_lists scan the "have" elements during parsing before
 * checking the reply's shape.
 */
#include "src/backups/dedup_client.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "core/api_call.hpp"
#include "core/json_body.hpp"
#include "core/json_reader.hpp"
#include "core/url.hpp"

namespace lumen {
namespace {

// Only a "have" array, given once, holding this very hash as a string counts as a yes.
bool reply_lists(std::string_view body, std::string_view hash) {
  bool listed = false;
  JsonOutline have;
  // Called for each element of "have" as it is parsed; once a match sets listed, later elements
  // cannot clear it.
  have.each = [&listed, hash](const nlohmann::json& key) {
    listed = listed || (key.is_string() && key.get_ref<const std::string&>() == hash);
    return true;
  };
  const auto reply = parse_outlined_json(body, JsonOutline{.members = {{"have", &have}}});
  if (!reply || !reply->is_object()) return false;
  bool once = true;
  const nlohmann::json* kept = find_member(*reply, "have", once);
  return kept != nullptr && kept->is_array() && listed;
}

}  // namespace

bool backup_have(std::string_view base, std::string_view token, std::string_view hash) {
  auto client = make_http_client();
  if (!client) return false;
  const auto body = json_body({{"keys", nlohmann::json::array({std::string(hash)})}});
  const auto reply =
      fetch_body(*client, api_request(HttpMethod::post, base, "/storage/backup/have", bearer_value(token), body));
  return reply && reply_lists(*reply, hash);
}

void set_dedup_key(std::string_view base, std::string_view token, std::string_view file_id, std::string_view hash) {
  auto client = make_http_client();
  if (!client) return;
  // The file id is passed through url_component before it becomes one segment of the path.
  const std::string path = "/storage/files/" + url_component(file_id) + "/dedup-key";
  const auto body = json_body({{"key", std::string(hash)}});
  (void)send_unread(*client, api_request(HttpMethod::post, base, path, bearer_value(token), body));
}

}  // namespace lumen
