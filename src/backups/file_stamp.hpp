#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace lumen {

// What the file system says about a file's identity and last change. Any write changes the
// change time, which no caller can set back, so two equal stamps taken apart mean the content
// in between was the same.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path, following links; none when it cannot be read.
std::optional<FileStamp> stamp_of(const std::string& path);

}  // namespace lumen
