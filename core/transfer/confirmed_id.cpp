#include "core/transfer/confirmed_id.hpp"

#include "core/json_reader.hpp"

namespace lumen {

std::expected<std::string, ErrorKind> confirmed_id(std::string_view body) {
  const auto reply = parse_strict_json(body);
  if (!reply) return std::unexpected(ErrorKind::server);
  std::string id;
  if (reply->is_object() && !read_text(*reply, "id", id)) id.clear();
  return id;
}

}  // namespace lumen
