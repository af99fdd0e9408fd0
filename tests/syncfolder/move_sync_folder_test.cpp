// move_sync_folder renames a folder inside the sync folder, reached without following a link, and
// never over anything: what it refuses leaves every file as it was.
#include "src/syncfolder/move_sync_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "syncfolder/sync_home.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Every path below the folders, links listed and not followed.
std::set<std::string> tree_of(const std::vector<fs::path>& folders) {
  std::set<std::string> tree;
  for (const auto& folder : folders) {
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(folder, ignored), end; it != end; it.increment(ignored)) {
      tree.insert(it->path().string());
    }
  }
  return tree;
}

// Collects every path below each folder. The iterator is built without follow_directory_symlink,
// so a link is recorded but never entered. The error code makes a missing folder or an unreadable
// entry end the walk quietly instead of throwing.
TEST(MoveSyncFolder, MovesOnlyARealFolderOntoAFreeNameBelowTheRoot) {
  struct Case {
    const char* name;
    const char* from;  // below the case's folder
    const char* to;
    std::optional<bool> moved;  // none: refused with the system's text
  };
  // A false answer means the call succeeded but moved nothing, so it leaves no error text.
  const Case cases[] = {
      {"moved", "a", "b", true},
      {"moved into folders that are made", "a", "new/deeper/b", true},
      {"moved into a folder of its own", "a", "folder/a", true},
      {"target taken by a file", "a", "file.txt", false},
      {"target taken by a folder", "a", "folder", false},
      {"target taken by a dangling link", "a", "dangling", false},
      {"source missing", "missing", "b", false},
      {"source below a missing folder", "missing/a", "b", false},
      {"source is a file", "file.txt", "b", false},
      {"source is a link to a folder", "link-to-a", "b", false},
      {"source below a link", "linkdir/inner", "b", std::nullopt},
      {"target below a link", "a", "linkdir/b", std::nullopt},
      {"target inside the source", "a", "a/b", std::nullopt},
      {"target a step aside", "a", "folder/../b", std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = sync_folder() / "moves" / std::to_string(n);
    // This folder lies outside the sync folder and is reachable only through linkdir, so a move
    // that followed the link would change it.
    const fs::path elsewhere = home() / ("elsewhere " + std::to_string(n++));
    testing::write_file(dir / "a" / "inside.txt", "inside");
    testing::write_file(dir / "file.txt", "file");
    testing::write_file(elsewhere / "inner" / "theirs.txt", "theirs");
    fs::create_directories(dir / "folder");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    fs::create_directory_symlink(dir / "a", dir / "link-to-a");
    fs::create_directory_symlink(elsewhere, dir / "linkdir");
    // The snapshot covers both trees, so a refused move is shown to have touched nothing,
    // including the files outside.
    const auto before = tree_of({dir, elsewhere});

    // The root is always the plain sync folder, and from and to are joined to the case's folder.
    // So "folder/../b" reaches the function with its dot-dot step intact.
    const auto moved = move_sync_folder(sync_folder().string(), (dir / c.from).string(), (dir / c.to).string());
    if (c.moved) {
      ASSERT_TRUE(moved.has_value()) << moved.error();
      EXPECT_EQ(*moved, *c.moved);
    } else {
      ASSERT_FALSE(moved.has_value());
      EXPECT_NE(moved.error().find("(os error"), std::string::npos) << moved.error();
    }
    // value_or(false) treats both an error and a false answer as no move, and either must leave
    // the tree exactly as snapshotted.
    if (moved.value_or(false)) {
      // symlink_status is used so that a link left behind at the source, even a dangling one,
      // would still count as present.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / c.from)));
      EXPECT_EQ(testing::read_file(dir / c.to / "inside.txt"), "inside");
    } else {
      EXPECT_EQ(tree_of({dir, elsewhere}), before);
    }
  }
}

// The root the page names must be the sync folder both paths lie in, and neither may be outside it.
TEST(MoveSyncFolder, RefusesPathsOutsideTheSyncFolderItNames) {
  const fs::path dir = sync_folder() / "moves" / "roots";
  const fs::path other = home() / "Lumenhold Drive (erin)";
  fs::create_directories(dir / "a");
  fs::create_directories(other / "c");
  fs::create_directories(home() / "outside" / "d");
  struct Case {
    fs::path root;
    fs::path from;
    fs::path to;
  };
  // In order, the cases are: a root that is a folder inside the sync folder, a source in another
  // account's sync folder, a target there, a source outside every sync folder, and the sync folder
  // itself as the source.
  const Case cases[] = {
      {dir, dir / "a", dir / "b"},
      {sync_folder(), other / "c", sync_folder() / "c"},
      {sync_folder(), dir / "a", other / "a"},
      {sync_folder(), home() / "outside" / "d", dir / "d"},
      {sync_folder(), sync_folder(), home() / "moved drive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from.string() + " -> " + c.to.string() + " in " + c.root.string());
    const auto moved = move_sync_folder(c.root.string(), c.from.string(), c.to.string());
    ASSERT_FALSE(moved.has_value());
    // Each refusal must carry EINVAL's text exactly, not just any os error.
    EXPECT_EQ(moved.error(), "Invalid argument (os error 22)");
    EXPECT_TRUE(fs::is_directory(c.from));
    EXPECT_FALSE(fs::exists(c.to));
  }
}

}  // namespace
}  // namespace lumen
