#include "core/local_stamp.hpp"

namespace lumen {

LocalStamp local_stamp(const struct stat& status) {
  const std::uint64_t size = status.st_size < 0 ? 0 : static_cast<std::uint64_t>(status.st_size);
  if (status.st_mtim.tv_sec < 0) return LocalStamp{size, 0, 0};
  return LocalStamp{size, static_cast<std::uint64_t>(status.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
}

}  // namespace lumen
