// The cloud-copy names must be the sync engine's own (ui/src/features/sync/engine/names.ts): the
// engine finds the copies the host made by these names.
#include "src/syncfolder/sync_placement.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "core/temp_dir.hpp"
#include "src/syncfolder/scan_dir.hpp"
#include "syncfolder/file_changes.hpp"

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
// place, a new file renamed over it, or one renamed over it with the listed file's size and
// modification time (saved with cp -p, say), which only its inode tells apart. The other saves
// differ in size from any other bytes in these tests, since one clock tick may give two files the
// same time. Each answers the bytes it saved.
struct UserSave {
  const char* name;
  std::function<std::optional<std::string>(const fs::path&)> save;
};

constexpr const char* kSaved = "saved by the user";

std::string rename_over(const fs::path& file, const std::string& bytes, bool keep_time) {
  const fs::path save = file.parent_path() / ".save";
  testing::write_file(save, bytes);
  if (keep_time) fs::last_write_time(save, fs::last_write_time(file));
  fs::rename(save, file);
  return bytes;
}

const UserSave kUserSaves[] = {
    {"no save", [](const fs::path&) { return std::optional<std::string>(); }},
    {"written in place",
     [](const fs::path& file) {
       testing::write_file(file, kSaved);
       return std::optional<std::string>(kSaved);
     }},
    {"saved by a rename",
     [](const fs::path& file) { return std::optional<std::string>(rename_over(file, kSaved, false)); }},
    {"saved by a rename, size and time as listed",
     [](const fs::path& file) {
       return std::optional<std::string>(rename_over(file, std::string(fs::file_size(file), 'U'), true));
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

// What `body` answers, with the user's save landing at that moment of it, which comes a clock
// tick after the listing: a rename of ours then gives the file another change time than listed.
// The bytes saved, if any, land in `saved`.
template <class Body>
auto saving_at(PlacementMoment moment, const UserSave& user, const fs::path& file, std::optional<std::string>& saved,
               Body body) {
  set_placement_hook_for_tests(
      [&] {
        testing::next_clock_tick();
        saved = user.save(file);
      },
      moment);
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
    std::optional<std::string> saved;
    const auto placed = saving_at(PlacementMoment::destination_checked, user, dest, saved, [&] {
      return place_sync_download(listed->destination, dest.string(), *temp, expecting(listed->stamp));
    });
    ASSERT_TRUE(placed);
    const fs::path copy = dir.path() / "X (cloud copy).txt";
    EXPECT_EQ(placed->path, saved ? copy.string() : dest.string());
    const Files after = saved ? Files{{"X.txt", *saved}, {"X (cloud copy).txt", "cloud"}} : Files{{"X.txt", "cloud"}};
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
    std::optional<std::string> saved;
    const auto removed = saving_at(PlacementMoment::removal_checked, user, file, saved, [&] {
      return remove_if_unchanged(listed->destination, expecting(listed->stamp));
    });
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, !saved);
    const Files after = saved ? Files{{"X.txt", *saved}} : Files{};
    EXPECT_EQ(files_in(dir.path()), after);
  }
}

LocalStamp listed_stamp(const LocalFile& file) {
  return LocalStamp{file.size, file.mtime, file.mtimeNs, file.ctime, file.ctimeNs, file.ino};
}

// The stamp a placement answers is the one the next listing finds, whichever way the bytes were
// placed (each a rename a clock tick after they were written): otherwise every downloaded file
// would look changed. A same-size rewrite with its time put back then looks changed.
TEST(PlaceSyncDownload, TheAnsweredStampIsTheOneTheNextListingFinds) {
  struct Case {
    const char* name;
    const char* before;  // at X.txt before the download; none: nothing
    bool listed;         // whether the engine expects it there
    const char* lands;
  };
  const Case cases[] = {
      {"nothing there", nullptr, false, "X.txt"},
      {"the listed file replaced", "listed", true, "X.txt"},
      {"beside a file made since", "mine", false, "X (cloud copy).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path dest = dir.path() / "X.txt";
    std::optional<ExpectedStamp> expected;
    if (c.before) testing::write_file(dest, c.before);
    if (c.listed) expected = expecting(stamp_of(dest));
    auto destination = open_below_root(dir.path().string(), dest.string(), MissingFolders::stop);
    ASSERT_TRUE(destination);
    auto temp = TempFile::beside(destination->write_path());
    ASSERT_TRUE(temp && temp->start() && temp->write("cloud"));
    set_placement_hook_for_tests([] { testing::next_clock_tick(); }, PlacementMoment::body_arrived);
    const auto placed = place_sync_download(*destination, dest.string(), *temp, expected);
    set_placement_hook_for_tests({}, PlacementMoment::body_arrived);
    ASSERT_TRUE(placed);
    ASSERT_EQ(placed->path, (dir.path() / c.lands).string());
    const auto listing = scan_dir(dir.path().string());
    ASSERT_TRUE(listing);
    const auto found = std::find_if(listing->begin(), listing->end(),
                                    [&](const LocalFile& file) { return file.relPath == c.lands; });
    ASSERT_NE(found, listing->end());
    EXPECT_EQ(listed_stamp(*found), placed->stamp);

    testing::rewrite_keeping_mtime(placed->path, "CLOUD");
    EXPECT_NE(stamp_of(placed->path), placed->stamp);
    EXPECT_EQ(stamp_of(placed->path).mtimeNs, placed->stamp.mtimeNs);
  }
}

// Bytes someone wrote into the download between its last write of ours and the answer are not
// vouched for: the answer keeps the stamp of our own writes, so the next listing sees a change.
TEST(PlaceSyncDownload, AWriteIntoTheBytesBeforeTheAnswerCountsAsAChange) {
  testing::TempDir dir;
  const fs::path dest = dir.path() / "X.txt";
  auto destination = open_below_root(dir.path().string(), dest.string(), MissingFolders::stop);
  ASSERT_TRUE(destination);
  auto temp = TempFile::beside(destination->write_path());
  ASSERT_TRUE(temp && temp->start() && temp->write("cloud"));
  set_placement_hook_for_tests([&] { std::ofstream(temp->path(), std::ios::app) << "!"; }, PlacementMoment::body_arrived);
  const auto placed = place_sync_download(*destination, dest.string(), *temp, std::nullopt);
  set_placement_hook_for_tests({}, PlacementMoment::body_arrived);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->stamp.size, 5u);
  EXPECT_EQ(testing::read_file(dest), "cloud!");
  EXPECT_NE(stamp_of(dest), placed->stamp);
}

}  // namespace
}  // namespace lumen
