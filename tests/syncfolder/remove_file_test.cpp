/*
 * Tests remove_file, which takes a path and an optional expected stamp and answers either a bool
 * or error text carrying the system's os error code. Without a stamp, a missing target counts as
 * done and other failures are errors. Paths outside the sync folder, or reached through a link,
 * must keep their bytes. With the stamp taken at placement, only an unchanged file goes, and
 * nothing is left aside in its folder.
 */
#include "src/syncfolder/remove_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "syncfolder/file_changes.hpp"
#include "syncfolder/sync_home.hpp"

namespace lumen {
namespace {

using testing::read_file;
using testing::write_file;

TEST(RemoveFileTest, OnlyNotFoundCountsAsDone) {
  const auto dir = sync_folder() / "remove";
  write_file(dir / "plain", "x");
  write_file(dir / "read-only", "x");
  ::chmod((dir / "read-only").c_str(), 0444);
  std::filesystem::create_directories(dir / "folder");
  // The link points at itself, so reaching loop/x fails with a loop error instead of counting as
  // not found.
  std::filesystem::create_symlink("loop", dir / "loop");
  struct Case {
    std::string path;
    bool ok;
  };
  // A missing file, a missing parent and a path below a plain file all count as done. An empty
  // path, a folder, a path through the looping link and a name longer than the usual 255-byte
  // limit are errors.
  for (const auto& [path, ok] : std::vector<Case>{{(dir / "plain").string(), true},
                                                  {(dir / "read-only").string(), true},
                                                  {(dir / "missing").string(), true},
                                                  {(dir / "missing-folder" / "x").string(), true},
                                                  {(dir / "plain" / "x").string(), true},
                                                  {"", false},
                                                  {(dir / "folder").string(), false},
                                                  {(dir / "loop" / "x").string(), false},
                                                  {(dir / std::string(300, 'n')).string(), false}}) {
    const auto removed = remove_file(path, std::nullopt);
    EXPECT_EQ(removed.has_value(), ok) << path;
    if (!ok && !removed) {
      EXPECT_NE(removed.error().find("(os error"), std::string::npos) << removed.error();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "read-only"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  // For a folder, the error text must be EISDIR's exactly.
  EXPECT_EQ(remove_file((dir / "folder").string(), std::nullopt).error(), "Is a directory (os error 21)");
}

// Only a file of the sync folder, reached without following a link.
TEST(RemoveFileTest, NothingOutsideTheSyncFolderIsRemoved) {
  write_file(home() / "elsewhere" / "theirs.txt", "theirs");
  std::filesystem::create_directories(sync_folder());
  std::filesystem::create_directory_symlink(home() / "elsewhere", sync_folder() / "to-elsewhere");
  for (const auto& path : {home() / "elsewhere" / "theirs.txt", sync_folder() / "to-elsewhere" / "theirs.txt",
                           sync_folder() / ".." / "elsewhere" / "theirs.txt"}) {
    (void)remove_file(path.string(), std::nullopt);
    // Whatever each call answers, the file outside must keep its bytes.
    EXPECT_EQ(read_file(home() / "elsewhere" / "theirs.txt"), "theirs") << path;
  }
  // The direct path outside is answered with an error, not with a quiet success.
  EXPECT_FALSE(remove_file((home() / "elsewhere" / "theirs.txt").string(), std::nullopt).has_value());
}

// With the stamp the file was placed with, a file the user changed since stays as they left it
// (saves of another size: one clock tick may give both files the same time), also one of the same
// size whose modification time a program put back.
TEST(RemoveFileTest, WithAStampOnlyTheUnchangedFileGoes) {
  namespace fs = std::filesystem;
  const auto dir = sync_folder() / "stamped";
  const auto file = dir / "X (cloud copy).txt";
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"unchanged", [] {}, std::nullopt},
      {"already gone", [&] { fs::remove(file); }, std::nullopt},
      {"written in place", [&] { write_file(file, "the user's"); }, "the user's"},
      {"saved by a rename",
       [&] {
         write_file(dir / ".save", "saved by the user");
         fs::rename(dir / ".save", file);
       },
       "saved by the user"},
      {"same size, time put back", [&] { testing::rewrite_keeping_mtime(file, "CLOUD"); }, "CLOUD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so a file kept by one case cannot sway the next.
    fs::remove_all(dir);
    write_file(file, "cloud");
    struct stat placed {};
    // The stamp is taken right after the write, as if sync had recorded it on placing the file.
    ASSERT_EQ(::stat(file.c_str(), &placed), 0);
    c.meanwhile();
    const auto removed = remove_file(file.string(), expecting(local_stamp(placed)));
    ASSERT_TRUE(removed.has_value()) << removed.error();
    // A kept file still gives a successful answer, just false. "already gone" answers true.
    EXPECT_EQ(*removed, !c.kept);
    // Nothing is left aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(read_file(file), *c.kept);
    }
  }
}

}  // namespace
}  // namespace lumen
