/*
 * Decides once per process whether drives can be mounted: the FUSE device must open read-write,
 * and a user who is not root also needs an executable fusermount3.
 */
#include "src/drivehost/winfsp_available.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace lumen::drivehost {
namespace {

bool fuse_device_usable() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// libfuse runs the mount helper from its install folder first, then from PATH.
bool fusermount_present() {
  // The fixed install path is tried before PATH.
  if (::access("/usr/bin/fusermount3", X_OK) == 0) return true;
  const char* path = std::getenv("PATH");
  std::string_view rest = path == nullptr ? "" : path;
  while (!rest.empty()) {
    const auto end = rest.find(':');
    const std::string folder(rest.substr(0, end));
    // An empty PATH entry, as from a doubled or trailing colon, is skipped rather than taken as
    // the current folder.
    if (!folder.empty() && ::access((folder + "/fusermount3").c_str(), X_OK) == 0) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool init_winfsp() { return fuse_device_usable() && (::geteuid() == 0 || fusermount_present()); }

}  // namespace

bool winfsp_available() {
  static const bool available = init_winfsp();
  return available;
}

}  // namespace lumen::drivehost
