#include <gio/gio.h>

#include "platform/linux/gio_error.hpp"
#include "platform/trash.hpp"

namespace lumen::platform {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return {};
  return std::unexpected(take_error_text(error, "Could not move to the trash"));
}

}  // namespace lumen::platform
