/*
 * Reads the id and updatedAt of a confirming JSON reply, parsing only those two members.
 */
#include "core/transfer/confirmed_id.hpp"

#include "core/json_reader.hpp"

namespace lumen {

std::expected<ConfirmedFile, ErrorKind> confirmed_file(std::string_view body) {
  const auto reply = parse_outlined_json(body, members_outline({"id", "updatedAt"}));
  if (!reply) return std::unexpected(ErrorKind::server);
  ConfirmedFile file;
  // A JSON reply that is not an object still succeeds, with both fields empty.
  if (!reply->is_object()) return file;
  if (!read_text(*reply, "id", file.id)) file.id.clear();
  if (!read_text(*reply, "updatedAt", file.updated_at)) file.updated_at.clear();
  return file;
}

}  // namespace lumen
