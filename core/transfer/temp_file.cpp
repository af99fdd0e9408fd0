/*
 * Manages a download's temporary file: beside picks a fresh name, start creates or truncates it,
 * and write appends. Then either move_onto renames it into place, or finish closes it and keeps a
 * path-only descriptor for status_now. The destructor removes the file unless it was moved or
 * placed.
 */
#include "core/transfer/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/random_hex.hpp"
#include "platform/descriptor_path.hpp"

namespace lumen {

std::expected<TempFile, int> TempFile::beside(const std::filesystem::path& dest) {
  const auto unique = random_hex(8);
  if (!unique) return std::unexpected(unique.error());
  std::filesystem::path path = dest;
  path += "." + *unique + ".lhpart";
  return TempFile(std::move(path));
}

TempFile::~TempFile() {
  file_ = FileHandle();
  // Only a file this object created is removed, so a name that never came into being is not
  // unlinked.
  if (created_ && !moved_) unlink(path_.c_str());
}

std::expected<void, int> TempFile::start() {
  file_ = FileHandle();
  constexpr int kCommon = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  // On the first call O_EXCL fails rather than open a file that already has this name; later calls
  // truncate the file this object made.
  const int flags = created_ ? kCommon | O_TRUNC : kCommon | O_CREAT | O_EXCL;
  file_ = FileHandle(open(path_.c_str(), flags, 0666));
  if (file_.get() < 0) return std::unexpected(errno);
  created_ = true;
  return {};
}

std::expected<void, int> TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(file_.get(), bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes is reported as EIO so the loop cannot spin.
    if (wrote <= 0) return std::unexpected(wrote < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

std::expected<void, int> TempFile::close_file() {
  const int fd = file_.release();
  // release hands the descriptor over first, so file_ is empty whatever close answers; a close
  // error comes back as its errno.
  if (fd >= 0 && close(fd) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> TempFile::move_onto(const std::filesystem::path& dest) {
  if (const auto closed = close_file(); !closed) return closed;
  if (std::rename(path_.c_str(), dest.c_str()) != 0) return std::unexpected(errno);
  moved_ = true;
  return {};
}

std::expected<struct stat, int> TempFile::finish() {
  struct stat status {};
  if (fstat(file_.get(), &status) != 0) return std::unexpected(errno);
  finished_ = FileHandle(open(platform::descriptor_path(file_.get()).c_str(), O_PATH | O_CLOEXEC));
  if (finished_.get() < 0) return std::unexpected(errno);
  if (const auto closed = close_file(); !closed) return std::unexpected(closed.error());
  return status;
}

std::expected<struct stat, int> TempFile::status_now() const {
  struct stat status {};
  if (fstat(finished_.get(), &status) != 0) return std::unexpected(errno);
  return status;
}

}  // namespace lumen
