// The cloud-copy names must be the sync engine's own (ui/src/features/sync/engine/names.ts): the
// engine finds the copies the host made by these names.
#include "src/syncfolder/sync_placement.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/temp_dir.hpp"
#include "core/transfer_fixture.hpp"

namespace lumen {
namespace {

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
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return local_stamp(status);
}

std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = testing::read_file(entry.path());
  return files;
}

// The ways a save of the user's reaches a file while sync works on it: none, the file written in
// place, or a new file renamed over it. The saved bytes differ in size from any other in these
// tests, since one clock tick may give two files the same time.
struct UserSave {
  const char* name;
  std::function<void(const fs::path&)> save;
};

constexpr const char* kSaved = "saved by the user";

const UserSave kUserSaves[] = {
    {"no save", {}},
    {"written in place", [](const fs::path& file) { testing::write_file(file, kSaved); }},
    {"saved by a rename",
     [](const fs::path& file) {
       testing::write_file(file.parent_path() / ".save", kSaved);
       fs::rename(file.parent_path() / ".save", file);
     }},
};

using Files = std::map<std::string, std::string>;

// A file of `text` at `file`, with its stamp, and the destination sync opens for it.
struct Listed {
  LocalStamp stamp;
  SyncDestination destination;
};

std::expected<Listed, int> listed_file(const fs::path& file, const char* text) {
  testing::write_file(file, text);
  auto destination = open_below_root(file.parent_path().string(), file.string(), MissingFolders::stop);
  if (!destination) return std::unexpected(destination.error());
  return Listed{stamp_of(file), std::move(*destination)};
}

// What `body` answers, with the user's save landing at that moment of it.
template <class Body>
auto saving_at(PlacementMoment moment, const UserSave& user, const fs::path& file, Body body) {
  set_placement_hook_for_tests([&] { if (user.save) user.save(file); }, moment);
  auto answer = body();
  set_placement_hook_for_tests({}, moment);
  return answer;
}

// The listed file passed the check and is about to be replaced when the user's edit lands: the
// edit is kept at its name, whichever way it was saved, and the cloud's bytes land beside it.
TEST(PlaceSyncDownload, AnEditLandingBetweenTheCheckAndTheReplaceIsKept) {
  for (const auto& user : kUserSaves) {
    SCOPED_TRACE(user.name);
    testing::TempDir dir;
    const fs::path dest = dir.path() / "X.txt";
    auto listed = listed_file(dest, "listed");
    ASSERT_TRUE(listed);
    auto temp = TempFile::beside(listed->destination.write_path());
    ASSERT_TRUE(temp);
    ASSERT_TRUE(temp->start());
    ASSERT_TRUE(temp->write("cloud"));
    const auto placed = saving_at(PlacementMoment::destination_checked, user, dest, [&] {
      return place_sync_download(listed->destination, dest.string(), *temp, listed->stamp);
    });
    ASSERT_TRUE(placed);
    const fs::path copy = dir.path() / "X (cloud copy).txt";
    EXPECT_EQ(placed->path, user.save ? copy.string() : dest.string());
    const Files after = user.save ? Files{{"X.txt", kSaved}, {"X (cloud copy).txt", "cloud"}} : Files{{"X.txt", "cloud"}};
    EXPECT_EQ(files_in(dir.path()), after);
  }
}

// A file sync placed passed the first look and is about to go when the user's save lands: the
// save stays at its name, whichever way it was made, and nothing else is left.
TEST(RemoveIfUnchanged, ASaveLandingBetweenTheLookAndTheRemovalIsKept) {
  for (const auto& user : kUserSaves) {
    SCOPED_TRACE(user.name);
    testing::TempDir dir;
    const fs::path file = dir.path() / "X.txt";
    auto listed = listed_file(file, "cloud");
    ASSERT_TRUE(listed);
    const auto removed = saving_at(PlacementMoment::removal_checked, user, file,
                                   [&] { return remove_if_unchanged(listed->destination, listed->stamp); });
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, !user.save);
    const Files after = user.save ? Files{{"X.txt", kSaved}} : Files{};
    EXPECT_EQ(files_in(dir.path()), after);
  }
}

}  // namespace
}  // namespace lumen
