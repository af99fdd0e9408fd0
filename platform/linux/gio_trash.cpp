#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <gio/gio.h>

#include "platform/io_error.hpp"
#include "platform/trash.hpp"
#include "platform/unique_fd.hpp"

namespace lumen::platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `name` in `parent`, made private when missing; never a link in its place.
UniqueFd open_trash_folder(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(::openat(parent, name, kFolderFlags));
}

// The desktop's record of where a trashed item came from and when.
std::string trash_info(const std::filesystem::path& shown_path) {
  char* escaped = g_uri_escape_string(shown_path.c_str(), "/", FALSE);
  std::string info = std::string("[Trash Info]\nPath=") + escaped + "\nDeletionDate=";
  g_free(escaped);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[32];
  ::localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return info + date + "\n";
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::expected<void, std::string> move_to_trash_at(int folder, const std::string& name,
                                                  const std::filesystem::path& shown_path) {
  const std::filesystem::path trash = std::filesystem::path(g_get_user_data_dir()) / "Trash";
  std::error_code ignored;
  std::filesystem::create_directories(trash.parent_path(), ignored);
  const UniqueFd trash_folder = open_trash_folder(AT_FDCWD, trash.c_str());
  if (!trash_folder.valid()) return std::unexpected(last_io_error_text());
  const UniqueFd files = open_trash_folder(trash_folder.get(), "files");
  const UniqueFd infos = open_trash_folder(trash_folder.get(), "info");
  if (!files.valid() || !infos.valid()) return std::unexpected(last_io_error_text());
  const std::string info = trash_info(shown_path);
  // The item may sit under a passing name of ours; in the trash it has the name the user knows.
  const std::string shown_name = shown_path.filename();
  // The info file is made first and exclusively: it is what reserves the name in the trash.
  for (int n = 1; n < 1000; ++n) {
    const std::string trash_name = n == 1 ? shown_name : shown_name + "." + std::to_string(n);
    const std::string info_name = trash_name + ".trashinfo";
    UniqueFd info_file(::openat(infos.get(), info_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info_file.valid() && errno == EEXIST) continue;
    if (!info_file.valid()) return std::unexpected(last_io_error_text());
    if (!write_all(info_file.get(), info) || info_file.close_now() != 0 ||
        ::renameat(folder, name.c_str(), files.get(), trash_name.c_str()) != 0) {
      const int failure = errno;
      ::unlinkat(infos.get(), info_name.c_str(), 0);
      return std::unexpected(io_error_text(failure));
    }
    return {};
  }
  return std::unexpected(io_error_text(EEXIST));
}

}  // namespace lumen::platform
