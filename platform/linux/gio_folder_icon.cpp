#include <gio/gio.h>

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
  std::string text = error != nullptr && error->message != nullptr ? error->message : "The desktop keeps no folder icons";
  if (error != nullptr) g_error_free(error);
  return std::unexpected(text);
}

}  // namespace lumen::platform
