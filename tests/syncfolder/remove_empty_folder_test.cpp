// remove_empty_folder removes only an empty folder below the sync folder, reached without
// following a link, so a link can never carry the removal to a folder elsewhere.
#include "src/syncfolder/remove_empty_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/temp_dir.hpp"
#include "support/host_env.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

TEST(RemoveEmptyFolder, RemovesOnlyAnEmptyFolderBelowTheRootAndNeverThroughALink) {
  const testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("HOME", dir.path().string());
  const fs::path root = dir.path() / "Lumenhold Drive";
  const fs::path elsewhere = dir.path() / "elsewhere";
  for (const auto& folder : {root / "empty", root / "a" / "b", root / "full", elsewhere / "inner", elsewhere / "gone"}) {
    fs::create_directories(folder);
  }
  testing::write_file(root / "full" / "f.txt", "kept");
  testing::write_file(root / "file.txt", "kept");
  fs::create_directory_symlink(elsewhere / "inner", root / "link");
  fs::create_directory_symlink(elsewhere, root / "linkdir");

  struct Case {
    fs::path path;
    std::optional<bool> removed;  // none: rejected
    bool stays;                   // whether something is still at path afterwards
  };
  const Case cases[] = {
      {root / "empty", true, false},
      {root / "a" / "b", true, false},
      {root / "a", true, false},  // empty once b is gone
      {root / "full", false, true},
      {root / "missing", false, false},
      {root / "missing" / "deeper", false, false},
      {root / "file.txt", std::nullopt, true},
      {root / "file.txt" / "x", std::nullopt, false},
      {root / "link", std::nullopt, true},
      {root / "linkdir" / "inner", std::nullopt, true},
      {elsewhere / "inner", std::nullopt, true},
      {root / ".." / "elsewhere" / "inner", std::nullopt, true},
      {root, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    const auto removed = remove_empty_folder(c.path.string(), root.string());
    if (c.removed) {
      ASSERT_TRUE(removed.has_value()) << removed.error();
      EXPECT_EQ(*removed, *c.removed);
    } else {
      EXPECT_FALSE(removed.has_value());
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(c.path)), c.stays);
  }
  EXPECT_TRUE(fs::is_directory(elsewhere / "inner"));
  EXPECT_EQ(testing::read_file(root / "full" / "f.txt"), "kept");

  // The root the page names is no sync folder, or another than the one the path lies in.
  fs::create_directories(dir.path() / "Lumenhold Drive (dave)" / "empty");
  for (const auto& [path, page_root] : {std::pair{elsewhere / "gone", elsewhere},
                                        std::pair{dir.path() / "Lumenhold Drive (dave)" / "empty", root}}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(remove_empty_folder(path.string(), page_root.string()).has_value());
    EXPECT_TRUE(fs::is_directory(path));
  }
  // An account's folder beside the plain one is a sync folder of its own.
  EXPECT_EQ(remove_empty_folder((dir.path() / "Lumenhold Drive (dave)" / "empty").string(),
                                (dir.path() / "Lumenhold Drive (dave)/").string()),
            true);
}

}  // namespace
}  // namespace lumen
