/*
 * Turns a path below a sync root into an open folder descriptor plus the last name. The path is
 * split into names and checked to lie plainly below root. Each folder on the way is then opened
 * relative to the one before with O_NOFOLLOW, and made first when the caller asks. Callers act on
 * the last name through that descriptor, so later changes to the path's text above it do not
 * redirect them.
 */
#include "src/syncfolder/sync_destination.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/descriptor_path.hpp"

namespace lumen {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The names of dest below root, or none when dest is not plainly below it.
std::optional<std::vector<std::string>> names_below(std::string_view root, std::string_view dest) {
  root = without_trailing_slashes(root);
  if (root.empty() || root.front() != '/') return std::nullopt;
  // For root "/" the prefix is empty, so dest "/a/b" still needs its '/' at index 0 and gives the
  // names a and b.
  const std::string_view prefix = root == "/" ? std::string_view{} : root;
  // The '/' check keeps root "/x" from matching "/xy/z". The size check refuses dest "/x" or
  // "/x/", which name nothing inside root.
  if (!dest.starts_with(prefix) || dest.size() <= prefix.size() + 1 || dest[prefix.size()] != '/') return std::nullopt;
  std::vector<std::string> names;
  std::string_view rest = dest.substr(prefix.size() + 1);
  for (;;) {
    const std::size_t cut = rest.find('/');
    const std::string_view name = rest.substr(0, cut);
    // A doubled or trailing slash yields an empty name and is refused, as are "." and "..", which
    // could lead out of root.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    names.emplace_back(name);
    if (cut == std::string_view::npos) return names;
    rest.remove_prefix(cut + 1);
  }
}

// The folder `name` inside `parent`, made when missing if asked; a link there is refused, not
// followed.
std::expected<FileHandle, int> enter_folder(const FileHandle& parent, const std::string& name, MissingFolders missing) {
  FileHandle folder(openat(parent.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (folder.get() >= 0) return folder;
  if (errno != ENOENT || missing == MissingFolders::stop) return std::unexpected(errno);
  // EEXIST passes because something may have made the name meanwhile; the reopen with O_NOFOLLOW
  // still refuses it if that is a link or no folder.
  if (mkdirat(parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
  folder = FileHandle(openat(parent.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
  if (folder.get() < 0) return std::unexpected(errno);
  return folder;
}

}  // namespace

// For example "/a//" becomes "/a", while "///" stops at "/".
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::filesystem::path SyncDestination::write_path() const {
  return std::filesystem::path(platform::descriptor_path(folder.get())) / name;
}

std::expected<SyncDestination, int> open_below_root(const std::string& root, const std::string& path,
                                                    MissingFolders missing) {
  auto names = names_below(root, path);
  if (!names) return std::unexpected(EINVAL);
  FileHandle folder(open(std::string(without_trailing_slashes(root)).c_str(), kFolderFlags));
  if (folder.get() < 0) return std::unexpected(errno);
  // names_below never returns an empty list, so back() exists. With root "/r" and path "/r/a/b",
  // the walk enters a and name is b.
  const std::string name = std::move(names->back());
  names->pop_back();
  for (const auto& step : *names) {
    auto inner = enter_folder(folder, step, missing);
    if (!inner) return std::unexpected(inner.error());
    folder = std::move(*inner);
  }
  return SyncDestination{std::move(folder), name, path};
}

std::expected<SyncDestination, ErrorKind> open_sync_destination(const std::string& root, const std::string& dest) {
  auto destination = open_below_root(root, dest, MissingFolders::make);
  if (!destination) return std::unexpected(ErrorKind::io);
  return std::move(*destination);
}

}  // namespace lumen
