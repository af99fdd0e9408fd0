/*
 * Shared helpers for the command-line self-tests. They print names and file contents in an
 * escaped, quoted form, read folder listings and whole text files, write text files, prepare and
 * remove the scratch folder, and map a drive letter to its folder. Reads and writes use plain
 * descriptors with EINTR retried and short writes continued. Failures come back as the system's
 * error text.
 */
#include "src/app/selftest_helpers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/drive_letter.hpp"
#include "platform/drive_letters.hpp"
#include "platform/io_error.hpp"
#include "platform/unicode_text.hpp"

namespace lumen {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length a lead byte announces. A byte that cannot start a sequence counts as 1, so the caller
// replaces it alone.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    // The announced length is cut to the bytes left, so a truncated tail is checked as the short
    // piece it is and fails.
    const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(bytes[i])), bytes.size() - i);
    const std::string_view sequence = bytes.substr(i, length);
    if (platform::is_valid_utf8(sequence)) {
      out += sequence;
      i += length;
    } else {
      out += kReplacementCharacter;
      // Only one byte is replaced and the scan resumes at the next, so "a", 0xFF, "b" becomes a,
      // U+FFFD, b.
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string listing_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += quoted_text(names[i]);
  }
  return out + "]";
}

std::expected<std::vector<std::string>, std::string> read_names(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::unexpected(platform::last_io_error_text());
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    // Names come in readdir's order, unsorted. Invalid UTF-8 in a name is replaced, so a listed
    // name may not reopen its file.
    if (name != "." && name != "..") names.push_back(lossy_utf8(name));
  }
  ::closedir(listing);
  return names;
}

std::vector<std::string> list_names(const std::filesystem::path& folder) {
  // A folder that cannot be read lists as empty, the same as a folder with no entries.
  return read_names(folder).value_or(std::vector<std::string>{});
}

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  // The open blocks, unlike read_file_bytes, and does not check that the path is a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(platform::last_io_error_text());
  std::string content;
  char chunk[65536];
  while (true) {
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(platform::io_error_text(error));
    }
    if (count == 0) break;
    content.append(chunk, static_cast<std::size_t>(count));
  }
  // A failed close is reported like a read failure. UTF-8 is checked only after the whole content
  // has been read.
  if (::close(fd) != 0) return std::unexpected(platform::last_io_error_text());
  if (!platform::is_valid_utf8(content)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return content;
}

void check_file_text(const std::filesystem::path& path, std::string_view expected, bool& pass) {
  const auto content = read_text_file(path);
  if (!content) {
    std::printf("[vfs] read %s FAILED: %s\n", path.c_str(), content.error().c_str());
    pass = false;
  } else if (*content == expected) {
    std::printf("[vfs] read %s -> OK\n", path.c_str());
  } else {
    std::printf("[vfs] read %s MISMATCH: %s\n", path.c_str(), quoted_text(*content).c_str());
    pass = false;
  }
}

bool any_line_contains(const std::vector<std::string>& lines, std::string_view fragment) {
  for (const auto& line : lines) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::expected<void, std::string> remove_selftest_folder(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat is used, so a link at the folder's path is judged and removed as a link, never followed.
  if (::lstat(folder.c_str(), &info) != 0) {
    // Nothing at the path already counts as removed.
    if (errno == ENOENT) return {};
    return std::unexpected(platform::last_io_error_text());
  }
  // A folder owned by another user is refused with EPERM rather than emptied.
  if (S_ISDIR(info.st_mode) && info.st_uid != ::geteuid()) return std::unexpected(platform::io_error_text(EPERM));
  if (!S_ISDIR(info.st_mode)) {
    if (::unlink(folder.c_str()) != 0) return std::unexpected(platform::last_io_error_text());
    return {};
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);  // removes links inside, never what they point to
  if (error) return std::unexpected(platform::io_error_text(error));
  return {};
}

std::expected<void, std::string> make_fresh_selftest_folder(const std::filesystem::path& folder) {
  if (auto removed = remove_selftest_folder(folder); !removed) return removed;
  // mkdir fails if anything took the path between the removal and now, and the lstat after it
  // confirms a folder owned by this user.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::unexpected(platform::last_io_error_text());
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(platform::last_io_error_text());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::unexpected(platform::io_error_text(EPERM));
  return {};
}

std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text) {
  // Creates the file with mode 0644 or truncates an existing one; the loop continues after partial
  // writes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(platform::last_io_error_text());
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(platform::io_error_text(error));
    }
    done += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) return std::unexpected(platform::last_io_error_text());
  return {};
}

// Drive paths go through the one letter-to-folder mapping; a text that is no letter is used
// as the Windows-style path it is and simply will not be found.
std::filesystem::path drive_root_path(std::string_view drive_letter) {
  if (const auto letter = platform::normalise_drive_letter(drive_letter)) {
    if (auto folder = platform::drive_letter_folder(*letter)) return *folder;
  }
  return std::filesystem::path(std::string(drive_letter) + ":\\");
}

}  // namespace lumen
