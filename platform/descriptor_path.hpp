#pragma once

#include <string>

namespace lumen::platform {

// "/proc/self/fd/N": a path that names the file a descriptor holds open, whatever has been renamed
// or swapped for a link since it was opened. For calls that take only a path.
inline std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace lumen::platform
