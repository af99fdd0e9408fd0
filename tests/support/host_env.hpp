// Test plumbing: a private home for one test, and small file helpers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "core/temp_dir.hpp"
#include "support/eventually.hpp"

namespace lumen::testing {

// Sets environment variables and puts the old values back when it goes away.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // Each recorded name gets back its value from before the first set(), or is removed if it had
  // none.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set() of a name saves the old value: set("HOME", "a") then set("HOME", "b")
    // still restores the HOME that existed before either call.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      // A missing variable is saved as nullopt, so the destructor unsets it instead of leaving it
      // set to an empty string.
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// HOME, the XDG folders and TMPDIR inside one temporary folder, so nothing touches the real user's files.
class TempHome {
 public:
  // Only home and tmp are created here; the config and data roots are named in the environment but
  // left for the code under test to create.
  TempHome() {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(tmp());
    env_.set("HOME", home().string());
    env_.set("XDG_CONFIG_HOME", (root() / "config").string());
    env_.set("XDG_DATA_HOME", (root() / "data").string());
    env_.set("TMPDIR", tmp().string());
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path config() const { return root() / "config" / "com.lumenhold.drive"; }
  std::filesystem::path data() const { return root() / "data" / "Lumenhold Drive"; }
  std::filesystem::path tmp() const { return root() / "tmp"; }
  ScopedEnv& env() { return env_; }

 private:
  // dir_ is declared before env_, so env_ is destroyed first and the variables are restored before
  // dir_ goes away.
  TempDir dir_;
  ScopedEnv env_;
};

// Yields an empty string when the file cannot be opened.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // Creates missing parent folders, then replaces any existing file's contents.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace lumen::testing
