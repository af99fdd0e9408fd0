#include "core/transfer/download_bound.hpp"

#include <sys/statvfs.h>

namespace lumen {

std::optional<std::uint64_t> download_bound(std::optional<std::uint64_t> announced, const std::filesystem::path& dest) {
  if (announced) return announced;
  const std::filesystem::path folder = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace lumen
