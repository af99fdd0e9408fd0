/*
 * Checks paths with stat and answers the files-on-demand commands with an all-false status or
 * their fixed error text.
 */
#include "src/machine/builtin.hpp"

#include <sys/stat.h>

namespace lumen {

CommandResult<bool> path_exists(std::string path) {
  struct stat metadata {};
  if (path.empty()) return false;
  // Any stat failure, a missing entry or a denied lookup alike, gives false.
  return ::stat(path.c_str(), &metadata) == 0;
}

CommandResult<FpStatus> fp_status() { return FpStatus{}; }

CommandResult<Null> fp_register() { return std::unexpected(std::string(kFilesOnDemandText)); }
CommandResult<Null> fp_unregister() { return std::unexpected(std::string(kFilesOnDemandText)); }
CommandResult<Null> fp_open_settings() { return std::unexpected(std::string(kFilesOnDemandText)); }

}  // namespace lumen
