#include <gio/gio.h>

#include "platform/linux/gio_error.hpp"
#include "platform/folder_icon_mark.hpp"
#include "platform/opener.hpp"

namespace lumen::platform {

std::expected<void, std::string> mark_folder_icon(const std::filesystem::path& folder, const std::filesystem::path& picture) {
  GFile* file = g_file_new_for_path(folder.c_str());
  GError* error = nullptr;
  const std::string uri = file_uri(picture);
  const bool set = g_file_set_attribute_string(file, "metadata::custom-icon", uri.c_str(), G_FILE_QUERY_INFO_NONE, nullptr, &error);
  g_object_unref(file);
  if (set) return {};
  return std::unexpected(take_error_text(error, "The desktop keeps no folder icons"));
}

}  // namespace lumen::platform
