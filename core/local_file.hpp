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
  std::uint64_t ctime = 0;    // the change time and the inode, as in LocalStamp
  std::uint32_t ctimeNs = 0;
  std::uint64_t ino = 0;
  // relPath is not the bytes of the names on disk: a path made from it names another file, or none.
  bool lossyName = false;
  std::string openPath{};  // the path's real bytes, which open the file whatever its names hold
};

// The inode number goes as decimal text: it may pass what a JavaScript number holds exactly.
inline nlohmann::ordered_json record_json(const LocalFile& file) {
  return {{"relPath", file.relPath}, {"absPath", file.absPath}, {"size", file.size},
          {"mtime", file.mtime},     {"mtimeNs", file.mtimeNs}, {"ctime", file.ctime},
          {"ctimeNs", file.ctimeNs}, {"ino", std::to_string(file.ino)}, {"lossyName", file.lossyName}};
}

}  // namespace lumen
