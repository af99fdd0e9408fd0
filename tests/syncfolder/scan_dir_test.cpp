/*
 * Tests that scan_dir drops folder customisation files at any depth, matching their names without
 * regard to case. Near names survive: a ".bak" suffix, or a backslash that is part of the name. A
 * root that does not exist lists as empty instead of failing.
 */
#include "src/syncfolder/scan_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "syncfolder/sync_home.hpp"

namespace lumen {
namespace {

using testing::write_file;

TEST(ScanDirTest, CustomisationFilesAreDroppedAtEveryDepth) {
  const auto root = home() / "sync";
  write_file(root / ".lumenhold.ico", "i");
  write_file(root / "Desktop.INI", "d");
  write_file(root / "sub" / "desktop.ini", "d");
  write_file(root / "sub" / "deeper" / ".LumenHold.ICO", "i");
  write_file(root / "a.txt", "abc");
  write_file(root / "sub" / "desktop.ini.bak", "b");
  // A backslash is part of a name: these are no customisation files.
  write_file(root / "x\\desktop.ini", "x");
  write_file(root / "sub" / "y\\.lumenhold.ico", "y");
  const auto files = scan_dir(root.string());
  ASSERT_TRUE(files.has_value());
  std::vector<std::string> names;
  for (const auto& file : *files) names.push_back(file.relPath);
  std::sort(names.begin(), names.end());
  // Names are sorted first, since scan_dir's order is not relied on. Folders in relPath are joined
  // with forward slashes.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/desktop.ini.bak", "sub/y\\.lumenhold.ico", "x\\desktop.ini"}));
  EXPECT_TRUE(scan_dir((home() / "nothing here").string())->empty());
}

}  // namespace
}  // namespace lumen
