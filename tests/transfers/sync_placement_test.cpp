// The cloud-copy names must be the sync engine's own (ui/src/features/sync/engine/names.ts): the
// engine finds the copies the host made by these names.
#include "src/transfers/sync_placement.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/temp_dir.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

// Worked cases: the mark goes before the last dot ("archive.tar.gz" becomes "archive.tar (cloud
// copy).gz"), and the number appears only from 2 up. A lone leading dot, as in ".bashrc", counts
// as no dot and the mark goes at the end. "..hidden.md" still splits at its last dot, and "ends."
// keeps its trailing dot after the mark.
TEST(CloudCopyName, MarksBeforeTheLastDotUnlessItLeadsAndNumbersFromTheSecond) {
  struct Case {
    const char* name;
    int number;
    const char* copy;
  };
  const Case cases[] = {
      {"X.txt", 1, "X (cloud copy).txt"},
      {"X.txt", 2, "X (cloud copy 2).txt"},
      {"X.txt", 1000, "X (cloud copy 1000).txt"},
      {"archive.tar.gz", 1, "archive.tar (cloud copy).gz"},
      {"README", 1, "README (cloud copy)"},
      {".bashrc", 3, ".bashrc (cloud copy 3)"},
      {"..hidden.md", 1, "..hidden (cloud copy).md"},
      {"ends.", 1, "ends (cloud copy)."},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_copy_name(c.name, c.number), c.copy) << c.name << " " << c.number;
}

namespace fs = std::filesystem;

LocalStamp stamp_of(const fs::path& path) {
  struct stat status {};
  // EXPECT rather than ASSERT lets a failed stat go on with a zeroed stat record.
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return local_stamp(status);
}

std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A map keyed by file name compares regardless of directory order and exposes any extra file,
  // such as a leftover temporary.
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = testing::read_file(entry.path());
  return files;
}

// The listed file passed the check and is about to be replaced when the user's edit lands: the
// edit is kept at its name, whichever way it was saved, and the cloud's bytes land beside it.
TEST(PlaceSyncDownload, AnEditLandingBetweenTheCheckAndTheReplaceIsKept) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;
    std::map<std::string, std::string> after;
  };
  const auto in_place = [](const fs::path& dest) { testing::write_file(dest, "users"); };
  const auto saved_by_rename = [](const fs::path& dest) {
    testing::write_file(dest.parent_path() / ".save", "saved");
    fs::rename(dest.parent_path() / ".save", dest);
  };
  const Case cases[] = {
      {"no edit", [](const fs::path&) {}, {{"X.txt", "cloud"}}},
      {"written in place", in_place, {{"X.txt", "users"}, {"X (cloud copy).txt", "cloud"}}},
      {"saved by a rename", saved_by_rename, {{"X.txt", "saved"}, {"X (cloud copy).txt", "cloud"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path dest = dir.path() / "X.txt";
    testing::write_file(dest, "listed");
    const LocalStamp listed = stamp_of(dest);
    auto destination = open_sync_destination(dir.path().string(), dest.string());
    ASSERT_TRUE(destination);
    // The cloud's bytes go to a temporary file beside the destination's write path, then are
    // placed over the listed file.
    auto temp = TempFile::beside(destination->write_path());
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->start());
    ASSERT_TRUE(temp->write("cloud"));
    // The hook fires at destination_checked, after the listed stamp has been compared and before
    // the replace, to simulate the user's edit landing in that window. It is cleared straight
    // after the call so no later placement runs it.
    set_placement_hook_for_tests([&] { c.edit(dest); }, PlacementMoment::destination_checked);
    const auto placed = place_sync_download(*destination, dest.string(), *temp, listed);
    set_placement_hook_for_tests({}, PlacementMoment::destination_checked);
    ASSERT_TRUE(placed);
    // With no edit the cloud bytes take the file's own name. Otherwise they land at "X (cloud
    // copy).txt" and the user's edit stays at X.txt.
    EXPECT_EQ(placed->path, c.after.size() == 1 ? dest.string() : (dir.path() / "X (cloud copy).txt").string());
    EXPECT_EQ(files_in(dir.path()), c.after);
  }
}

}  // namespace
}  // namespace lumen
