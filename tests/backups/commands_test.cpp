/*
 * Tests the synchronous backup commands against a store built in SetUp: pausing, removing, their
 * behavior on a poisoned store, and the naming rule backup_source_name. The store holds the id "a"
 * twice plus index entries for "a" and "c", so the tests can show which of the duplicates a
 * command touches, and that index entries leave with their source. Results are checked in memory
 * through list_backup_sources and on disk through load_backups.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "src/backups/backups_file.hpp"
#include "src/backups/commands.hpp"
#include "support/host_env.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class BackupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store store;
    // "a" sits first and third, so a command's handling of duplicates shows by position; "b"
    // starts paused.
    store.sources = {source("a", false), source("b", true), source("a", false), source("c", false)};
    store.index["a"]["x"] = ItemRec{1, 2, "f"};
    // "c" gets an empty index entry, so its survival can be checked after "a" is removed.
    store.index["c"];
    state_ = std::make_shared<BackupState>(std::move(store));
  }
  static BackupSource source(std::string id, bool paused) {
    return BackupSource{std::move(id), "/p", "p", "r", paused, 0, 0, 0};
  }
  std::vector<std::string> ids() { return ids_of(*list_backup_sources(*state_, "")); }
  static std::vector<std::string> ids_of(const std::vector<BackupSource>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s.id);
    return out;
  }
  Store saved() { return load_backups(app_); }

  testing::TempHome home_;
  AppHandle app_{std::make_shared<AppCore>(EventSink{}, 1)};
  std::shared_ptr<BackupState> state_;
};

TEST_F(BackupCommandsTest, PauseSetsTheFirstMatchAndAlwaysSaves) {
  ASSERT_TRUE(set_backup_paused(app_, *state_, "a", true));
  auto sources = *list_backup_sources(*state_, "");
  // Only the first "a" is paused; the third keeps its flag.
  EXPECT_TRUE(sources[0].paused);
  EXPECT_FALSE(sources[2].paused);
  EXPECT_TRUE(saved().sources[0].paused);

  // With backups.json removed and no source matching the id, the file reappearing shows that the
  // save happens even when nothing changed.
  fs::remove(home_.config() / "backups.json");
  ASSERT_TRUE(set_backup_paused(app_, *state_, "unknown", false));
  EXPECT_EQ(ids_of(saved().sources), (std::vector<std::string>{"a", "b", "a", "c"}));
}

TEST_F(BackupCommandsTest, RemoveDropsEveryMatchAndItsIndexButKeepsTheOrder) {
  ASSERT_TRUE(remove_backup_source(app_, *state_, "a"));
  // Both "a" sources go, and "b" and "c" keep their relative order.
  EXPECT_EQ(ids(), (std::vector<std::string>{"b", "c"}));
  const Store on_disk = saved();
  EXPECT_EQ(ids_of(on_disk.sources), (std::vector<std::string>{"b", "c"}));
  // "a"'s index goes with it, while "c"'s empty entry stays.
  EXPECT_FALSE(on_disk.index.contains("a"));
  EXPECT_TRUE(on_disk.index.contains("c"));
}

TEST_F(BackupCommandsTest, ABrokenStateAnswersItsNoOpAndWritesNothing) {
  // Once poisoned, every command reports success without changing anything, and no backups.json is
  // written.
  state_->store.poison();
  EXPECT_TRUE(list_backup_sources(*state_, "")->empty());
  EXPECT_TRUE(set_backup_paused(app_, *state_, "a", true));
  EXPECT_TRUE(remove_backup_source(app_, *state_, "a"));
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
}

TEST(BackupSourceName, IsThePathsLastNameOrBackup) {
  // A trailing slash or "." is skipped. A root, an empty path or one ending in ".." gives
  // "Backup". Backslashes and colons stay inside the name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/Docs", "Docs"},   {"/home/u/Docs/", "Docs"}, {"/home/u/Docs/.", "Docs"},
      {"/", "Backup"},            {"", "Backup"},            {"/home/u/..", "Backup"},
      // Only '/' separates, and no name is a drive.
      {"/home/u/a\\b", "a\\b"}, {"/home/u/x:", "x:"},      {"C:", "C:"},
      {"C:\\Work\\Docs", "C:\\Work\\Docs"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(backup_source_name(path), name) << path;
}

}  // namespace
}  // namespace lumen
