#include "src/syncfolder/trash_local.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "src/syncfolder/sync_placement.hpp"
#include "syncfolder/file_changes.hpp"
#include "syncfolder/sync_home.hpp"

namespace lumen {
namespace {

using testing::read_file;
using testing::write_file;

TEST(TrashTest, FileAndFolderLandInTheTrashWithTheirInfo) {
  write_file(sync_folder() / "doomed.txt", "bytes");
  write_file(sync_folder() / "folder" / "inner" / "deep.txt", "deep");
  ASSERT_TRUE(trash_local((sync_folder() / "doomed.txt").string(), std::nullopt).has_value());
  ASSERT_TRUE(trash_local((sync_folder() / "folder/").string(), std::nullopt).has_value());
  EXPECT_FALSE(std::filesystem::exists(sync_folder() / "doomed.txt"));
  EXPECT_FALSE(std::filesystem::exists(sync_folder() / "folder"));
  EXPECT_EQ(read_file(trash_files() / "doomed.txt"), "bytes");
  EXPECT_EQ(read_file(trash_files() / "folder" / "inner" / "deep.txt"), "deep");
  const std::string info = read_file(trash_info() / "doomed.txt.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("Path=" + (home() / "Lumenhold%20Drive" / "doomed.txt").string()), std::string::npos) << info;
  EXPECT_NE(info.find("DeletionDate="), std::string::npos) << info;
  EXPECT_TRUE(std::filesystem::exists(trash_info() / "folder.trashinfo"));
  // A second item of the same name takes a name of its own in the trash.
  write_file(sync_folder() / "doomed.txt", "again");
  ASSERT_TRUE(trash_local((sync_folder() / "doomed.txt").string(), std::nullopt).has_value());
  EXPECT_EQ(read_file(trash_files() / "doomed.txt"), "bytes");
  EXPECT_EQ(read_file(trash_files() / "doomed.txt.2"), "again");
}

// Only what is reached from the sync folder's root without following a link goes to the trash:
// a folder swapped for a link to a folder elsewhere carries nothing of that folder with it.
TEST(TrashTest, ALinkIsTrashedItselfAndNeverFollowed) {
  write_file(sync_folder() / "real" / "target.txt", "kept");
  write_file(home() / "outside" / "theirs.txt", "theirs");
  std::filesystem::create_directory_symlink(home() / "outside", sync_folder() / "alias");
  std::filesystem::create_symlink(sync_folder() / "real" / "target.txt", sync_folder() / "real" / "link");
  ASSERT_TRUE(trash_local((sync_folder() / "real" / "link").string(), std::nullopt).has_value());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(sync_folder() / "real" / "link")));
  EXPECT_EQ(read_file(sync_folder() / "real" / "target.txt"), "kept");
  EXPECT_TRUE(std::filesystem::is_symlink(trash_files() / "link"));
  for (const auto& refused : {sync_folder() / "alias" / "theirs.txt", home() / "outside" / "theirs.txt",
                              sync_folder() / ".." / "outside" / "theirs.txt", sync_folder()}) {
    EXPECT_FALSE(trash_local(refused.string(), std::nullopt).has_value()) << refused;
  }
  EXPECT_EQ(read_file(home() / "outside" / "theirs.txt"), "theirs");
  EXPECT_FALSE(std::filesystem::exists(trash_files() / "theirs.txt"));
}

TEST(TrashTest, MissingOrUnnamedPathsFailAndDeleteNothing) {
  std::filesystem::create_directories(sync_folder() / "stays");
  for (const std::string& bad : std::vector<std::string>{(sync_folder() / "missing.txt").string(), (sync_folder() / "no-folder" / "x").string(),
                                                        "/", (sync_folder() / "stays" / "..").string(), (sync_folder() / "stays" / ".").string()}) {
    const auto trashed = trash_local(bad, std::nullopt);
    ASSERT_FALSE(trashed.has_value()) << bad;
    EXPECT_FALSE(trashed.error().empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(sync_folder() / "stays"));
}

// With the stamp the sync pass listed, only a file still as it was listed goes to the trash, under
// its own name and with its real path on record; one changed since, or saved over in the moment
// between the first look and the move, stays with the user's bytes (saves of another size, or an
// mtime set apart: one clock tick may give both files the same time; or one whose mtime a program
// put back).
TEST(TrashTest, WithAStampOnlyTheUnchangedFileGoes) {
  namespace fs = std::filesystem;
  using Change = std::function<void(const fs::path&)>;
  const auto dir = sync_folder() / "stamped trash";
  const Change none = [](const fs::path&) {};
  const Change write_in_place = [](const fs::path& file) { write_file(file, "the user's save"); };
  struct Case {
    const char* name;
    Change since_listing;
    Change in_the_window;
    std::optional<std::string> kept;
    bool trashed;
  };
  const Case cases[] = {
      {"unchanged", none, none, std::nullopt, true},
      {"already gone", [](const fs::path& file) { fs::remove(file); }, none, std::nullopt, false},
      {"another size", write_in_place, none, "the user's save", false},
      {"same size, another time",
       [](const fs::path& file) {
         write_file(file, "LISTED");
         fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(3));
       },
       none, "LISTED", false},
      {"same size, time put back", [](const fs::path& file) { testing::rewrite_keeping_mtime(file, "LISTED"); }, none,
       "LISTED", false},
      {"written in place in the window", none, write_in_place, "the user's save", false},
      {"saved by a rename in the window", none,
       [](const fs::path& file) {
         write_file(file.parent_path() / ".save", "saved by a rename");
         fs::rename(file.parent_path() / ".save", file);
       },
       "saved by a rename", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    const auto file = dir / (std::string(c.name) + ".txt");
    write_file(file, "listed");
    struct stat listed {};
    ASSERT_EQ(::stat(file.c_str(), &listed), 0);
    c.since_listing(file);
    set_placement_hook_for_tests([&] { c.in_the_window(file); }, PlacementMoment::removal_checked);
    const auto answer = trash_local(file.string(), expecting(local_stamp(listed)));
    set_placement_hook_for_tests({}, PlacementMoment::removal_checked);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(*answer, !c.kept);
    // Nothing is left aside under a passing name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(read_file(file), *c.kept);
    }
    const auto in_trash = trash_files() / file.filename();
    EXPECT_EQ(fs::exists(in_trash), c.trashed);
    if (c.trashed) {
      EXPECT_EQ(read_file(in_trash), "listed");
      const std::string info = read_file(trash_info() / (file.filename().string() + ".trashinfo"));
      EXPECT_NE(info.find("Path=" + (home() / "Lumenhold%20Drive" / "stamped%20trash" / "unchanged.txt").string() + "\n"),
                std::string::npos)
          << info;
    }
  }
  // A folder on the way that is not there leaves nothing to trash either.
  const auto nowhere = trash_local((dir / "no folder" / "x.txt").string(), ExpectedStamp{.size = 1, .mtime = 2, .mtimeNs = 3});
  ASSERT_TRUE(nowhere.has_value()) << nowhere.error();
  EXPECT_TRUE(*nowhere);
}

// Where the trash cannot take the file, it keeps its own name, not the passing one of ours, and
// no record of it is left.
TEST(TrashTest, AFileTheTrashRefusesStaysAtItsName) {
  namespace fs = std::filesystem;
  const auto dir = sync_folder() / "refused";
  const auto file = dir / "kept.txt";
  write_file(file, "listed");
  struct stat listed {};
  ASSERT_EQ(::stat(file.c_str(), &listed), 0);
  const auto trash = trash_root();
  fs::create_directories(trash);
  fs::rename(trash, trash.string() + ".kept");
  write_file(trash, "no folder");
  const auto answer = trash_local(file.string(), expecting(local_stamp(listed)));
  fs::remove(trash);
  fs::rename(trash.string() + ".kept", trash);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().find("(os error"), std::string::npos) << answer.error();
  EXPECT_EQ(read_file(file), "listed");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  EXPECT_TRUE(fs::is_empty(app_data() / "sync-aside"));
}

}  // namespace
}  // namespace lumen
