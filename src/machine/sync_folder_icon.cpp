#include "src/machine/sync_folder_icon.hpp"

#include <sys/stat.h>

#include "platform/atomic_file.hpp"
#include "platform/env.hpp"
#include "platform/folder_icon_mark.hpp"
#include "platform/private_folder.hpp"
#include "src/machine/folder_icon.hpp"

namespace lumen {
namespace {

// The size is what tells a complete picture from a truncated one.
bool has_size(const std::filesystem::path& path, std::size_t size) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) == size;
}

}  // namespace

std::optional<std::filesystem::path> folder_picture_path() {
  if (auto data = platform::app_data_dir()) return *data / "folder-icon.png";
  return std::nullopt;
}

// The picture is replaced by rename, so a link planted in its place is replaced, never followed.
void customize_sync_folder(const std::filesystem::path& folder) {
  const auto picture = folder_picture_path();
  if (!picture) return;
  const std::string_view png = folder_icon_png();
  if (!has_size(*picture, png.size())) {
    std::error_code ignored;  // a missing parent shows in the next step
    std::filesystem::create_directories(picture->parent_path().parent_path(), ignored);
    if (!platform::ensure_private_folder(picture->parent_path())) return;
    if (!platform::write_file_atomic(*picture, png)) return;
  }
  (void)platform::mark_folder_icon(folder, *picture);
}

}  // namespace lumen
