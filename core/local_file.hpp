#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace lumen {

// One file found by the folder walker.
struct LocalFile {
  std::string relPath;  // below the root, components joined with '/'
  std::string absPath;  // display text: names that are not UTF-8 are converted lossily
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;    // whole Unix seconds, 0 before 1970
  std::uint32_t mtimeNs = 0;  // the nanoseconds within that second (see LocalStamp)
  // relPath is not the bytes of the names on disk: a path made from it names another file, or none.
  bool lossyName = false;
  std::string openPath{};  // the path's real bytes, which open the file whatever its names hold
};

inline nlohmann::ordered_json record_json(const LocalFile& file) {
  return {{"relPath", file.relPath}, {"absPath", file.absPath}, {"size", file.size},
          {"mtime", file.mtime},     {"mtimeNs", file.mtimeNs}, {"lossyName", file.lossyName}};
}

}  // namespace lumen
