/*
 * Returns this installation's identifier, read from a file, or a fresh random one that is then
 * stored in that file.
 */
#include "src/machine/install_id.hpp"

#include <optional>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/text_file.hpp"
#include "platform/unicode_text.hpp"
#include "platform/uuid.hpp"

namespace lumen {
namespace {

std::filesystem::path install_id_path() {
  return platform::app_data_dir().value_or(platform::temp_dir()) / "install-id";
}

// The stored id without surrounding white space; none when missing, unreadable, not UTF-8 or blank.
std::optional<std::string> stored_id(const std::filesystem::path& path) {
  const auto text = platform::read_utf8_file(path);
  if (!text) return std::nullopt;
  const std::string_view id = platform::trim_unicode_space(*text);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

}  // namespace

std::string install_id() {
  const std::filesystem::path path = install_id_path();
  if (auto id = stored_id(path)) return *id;
  std::string id = platform::uuid_v4();
  std::error_code ignored;
  // The parent folder may not exist yet on first use; a failure here is ignored, and a write that
  // then fails still leaves the new id returned.
  std::filesystem::create_directories(path.parent_path(), ignored);
  (void)platform::write_file_atomic(path, id);
  return id;
}

}  // namespace lumen
