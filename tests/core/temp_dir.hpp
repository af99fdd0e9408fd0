#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace lumen::testing {

// A fresh folder under the temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir() : TempDir(default_base()) {}
  // Under another folder, for a test that needs another file system (its path is empty when
  // the folder cannot be made).
  explicit TempDir(const std::filesystem::path& base) {
    std::string pattern = (base / "lumen-core-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::filesystem::path default_base() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
  }

  std::filesystem::path path_;
};

}  // namespace lumen::testing
