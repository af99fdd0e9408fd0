#include "core/walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "core/local_stamp.hpp"
#include "core/utf8.hpp"
#include "platform/large_buffer.hpp"

namespace lumen {
namespace {

constexpr std::array<std::string_view, 5> kSkippedFolders{".git", ".cache", "node_modules", "$recycle.bin",
                                                           "system volume information"};

struct Entry {
  std::string name;  // raw bytes as listed
  bool is_folder = false;
  LocalStamp stamp;
};

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

// One folder being walked. Its listing is read whole when the folder is entered, so no
// listing stays open while a subfolder is walked: the walk holds one descriptor at a time,
// whatever the depth.
struct Frame {
  std::vector<Entry> entries;
  std::size_t next = 0;
  std::string raw_path;     // for reopening the folder if ".." no longer leads back to it
  std::string raw_prefix;   // raw_path followed by '/': the real bytes that open its files
  std::string abs_prefix;   // absPath text of the folder followed by '/'
  std::string rel_prefix;   // relPath text of the folder followed by '/', empty for the root
  bool rel_lossy = false;   // rel_prefix is not the bytes of the folder's names
  Identity identity;
};

bool is_skipped_folder(std::string_view name) {
  if (name.size() > 25) return false;
  std::string lowered(name);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto skipped : kSkippedFolders) {
    if (lowered == skipped) return true;
  }
  return false;
}

std::optional<Identity> identity_of(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// Decides what one listed name is, asking the file system only for files (size and time)
// and for entries whose kind the listing leaves open.
void classify_entry(int dir_fd, const dirent& listed, std::vector<Entry>& entries) {
  const std::string_view name = listed.d_name;
  if (name == "." || name == "..") return;
  const auto type = listed.d_type;
  if (type != DT_DIR && type != DT_REG && type != DT_UNKNOWN) return;  // links, FIFOs, sockets, devices
  bool is_folder = type == DT_DIR;
  struct stat st {};
  if (!is_folder) {
    if (fstatat(dir_fd, listed.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      is_folder = true;
    } else if (!S_ISREG(st.st_mode)) {
      return;
    }
  }
  if (is_folder) {
    if (!is_skipped_folder(name)) entries.push_back({std::string(name), true, {}});
    return;
  }
  entries.push_back({std::string(name), false, local_stamp(st)});
}

std::vector<Entry> read_listing(int dir_fd) {
  std::vector<Entry> entries;
  const int listing_fd = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return entries;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return entries;
  }
  while (const dirent* listed = readdir(listing)) classify_entry(dir_fd, *listed, entries);
  closedir(listing);
  return entries;
}

std::string with_separator(std::string text) {
  if (!text.empty() && text.back() != '/') text.push_back('/');
  return text;
}

// relPath of folder below root, comparing whole components; the whole folder when root is
// not its prefix.
std::string relative_text(const std::string& root, const std::string& folder) {
  std::string_view base = root;
  while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
  std::string_view rest = folder;
  if (rest.starts_with(base) && (rest.size() == base.size() || rest[base.size()] == '/' || base == "/")) {
    rest.remove_prefix(base.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  return std::string(rest);
}

// The frame of the open folder fd, from a frame that holds only its path texts.
std::optional<Frame> enter_folder(int fd, Frame texts) {
  const auto identity = identity_of(fd);
  if (!identity) return std::nullopt;
  Frame frame = std::move(texts);
  frame.entries = read_listing(fd);
  frame.raw_prefix = with_separator(frame.raw_path);
  frame.identity = *identity;
  return frame;
}

int open_folder_at(int parent_fd, const std::string& name) {
  if (parent_fd < 0) return -1;
  return openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_if_same(int fd, const Identity& expected) {
  if (fd < 0) return -1;
  if (identity_of(fd) == expected) return fd;
  close(fd);
  return -1;
}

// Climbs back from the folder just finished to its parent, making sure it is still the same
// folder (it may have been moved meanwhile). -1 when the parent cannot be reached again; its
// remaining subfolders are then left out.
int return_to_parent(int child_fd, const Frame& parent) {
  int parent_fd = open_if_same(child_fd < 0 ? -1 : openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                               parent.identity);
  if (parent_fd < 0) {
    parent_fd = open_if_same(open(parent.raw_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), parent.identity);
  }
  if (child_fd >= 0) close(child_fd);
  return parent_fd;
}

LocalFile record_of(const Frame& frame, const Entry& entry) {
  const std::string name = lossy_utf8(entry.name);
  return LocalFile{.relPath = frame.rel_prefix + name,
                   .absPath = frame.abs_prefix + name,
                   .size = entry.stamp.size,
                   .mtime = entry.stamp.mtime,
                   .mtimeNs = entry.stamp.mtimeNs,
                   .ctime = entry.stamp.ctime,
                   .ctimeNs = entry.stamp.ctimeNs,
                   .ino = entry.stamp.ino,
                   .lossyName = frame.rel_lossy || name != entry.name,
                   .openPath = frame.raw_prefix + entry.name};
}

Frame child_frame_texts(const Frame& parent, const std::string& name) {
  Frame texts;
  const std::string shown = lossy_utf8(name);
  texts.raw_path = parent.raw_prefix + name;
  texts.abs_prefix = parent.abs_prefix + shown + "/";
  texts.rel_prefix = parent.rel_prefix + shown + "/";
  texts.rel_lossy = parent.rel_lossy || shown != name;
  return texts;
}

// Walks until the stack is empty, handing each file to take(frame, entry); fd is the open folder
// of the top frame (-1 if it was lost).
template <typename TakeFile>
void walk_frames(std::vector<Frame>& stack, int fd, TakeFile& take) {
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      if (!stack.empty()) {
        fd = return_to_parent(fd, stack.back());
      } else if (fd >= 0) {
        close(fd);
      }
      continue;
    }
    const Entry& entry = frame.entries[frame.next++];
    if (!entry.is_folder) {
      take(frame, entry);
      continue;
    }
    const int child_fd = open_folder_at(fd, entry.name);
    if (child_fd < 0) continue;
    auto child = enter_folder(child_fd, child_frame_texts(frame, entry.name));
    if (!child) {
      close(child_fd);
      continue;
    }
    if (fd >= 0) close(fd);
    fd = child_fd;
    stack.push_back(std::move(*child));
  }
}

template <typename TakeFile>
void walk_folder(const std::filesystem::path& root, const std::filesystem::path& folder, TakeFile& take) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const std::string raw_rel = relative_text(root.native(), folder.native());
  const std::string rel = lossy_utf8(raw_rel);
  Frame texts;
  texts.raw_path = folder.native();
  texts.abs_prefix = with_separator(lossy_utf8(folder.native()));
  texts.rel_prefix = rel.empty() ? std::string() : rel + "/";
  texts.rel_lossy = rel != raw_rel;
  auto top = enter_folder(fd, std::move(texts));
  if (!top) {
    close(fd);
    return;
  }
  std::vector<Frame> stack;
  stack.push_back(std::move(*top));
  walk_frames(stack, fd, take);
}

bool is_folder_path(const std::filesystem::path& root) {
  struct stat st {};
  return stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void walk_dir(const std::filesystem::path& root, const std::filesystem::path& folder, std::vector<LocalFile>& files) {
  auto take = [&files](const Frame& frame, const Entry& entry) {
    if (files.size() == files.capacity()) platform::grow_advised(files);
    files.push_back(record_of(frame, entry));
  };
  walk_folder(root, folder, take);
}

std::vector<LocalFile> scan_local_files(const std::filesystem::path& root) {
  std::vector<LocalFile> files;
  if (is_folder_path(root)) walk_dir(root, root, files);
  return files;
}

void visit_local_files(const std::filesystem::path& root, const std::function<void(const FoundFile&)>& visit) {
  if (!is_folder_path(root)) return;
  const std::size_t top_size = open_path_of(root, "").size();
  auto take = [&](const Frame& frame, const Entry& entry) {
    const std::string name = lossy_utf8(entry.name);
    visit(FoundFile{.rel_prefix = frame.rel_prefix,
                    .name = name,
                    .raw_rel_prefix = std::string_view(frame.raw_prefix).substr(top_size),
                    .raw_name = entry.name,
                    .size = entry.stamp.size,
                    .mtime = entry.stamp.mtime,
                    .lossyName = frame.rel_lossy || name != entry.name});
  };
  walk_folder(root, root, take);
}

std::string open_path_of(const std::filesystem::path& root, std::string_view raw_rel_path) {
  std::string path = with_separator(root.native());
  path += raw_rel_path;
  return path;
}

}  // namespace lumen
