// The program's state names the user's files (backed-up paths, pinned files, uploads under way)
// and must be readable by this user alone, also where an older version left it open to others.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/transfer/resume_record.hpp"
#include "src/backups/backups_file.hpp"
#include "src/machine/settings.hpp"
#include "src/vfs/pins.hpp"
#include "support/host_env.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's file-creation mask for one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateStateTest, StateFilesAre0600InFoldersOf0700WhateverTheyWereBefore) {
  testing::TempHome home;
  const Umask open_to_all(0);
  for (const auto& file : {home.config() / "client.json", home.config() / "backups.json", home.data() / "pins.json"}) {
    testing::write_file(file, "{}");
    ::chmod(file.c_str(), 0644);
    ::chmod(file.parent_path().c_str(), 0755);
  }
  const AppHandle app(std::make_shared<AppCore>(EventSink{}, 1));
  ASSERT_TRUE(config_set(app, R"({"theme":"dark"})"));
  Store empty;
  save_backups(app, empty);
  ASSERT_TRUE(save_pins({"f1"}));
  const FileIdentity identity{.size = 1, .mtime_ns = 2, .inode = 3};
  const auto record = resume_record_for("upload-1", identity);
  ASSERT_TRUE(record.file);
  write_record(record, identity);

  for (const auto& folder : {home.config(), home.data(), record.file->parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  for (const auto& file : {home.config() / "client.json", home.config() / "backups.json", home.data() / "pins.json", *record.file}) {
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
}

}  // namespace
}  // namespace lumen
