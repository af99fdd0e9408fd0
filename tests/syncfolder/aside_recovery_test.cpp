// A removal or trashing that ends between setting the file aside and its last step, as an ended
// process would, never costs the file: the next listing of its sync folder finishes it.
#include "src/syncfolder/aside_recovery.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/syncfolder/remove_file.hpp"
#include "src/syncfolder/scan_dir.hpp"
#include "src/syncfolder/sync_placement.hpp"
#include "src/syncfolder/trash_local.hpp"
#include "syncfolder/sync_home.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

using TakeAwayCommand = CommandResult<bool> (*)(std::string, std::optional<ExpectedStamp>);

struct Ended {};

// The command on file with the stamp it has, ended just after the file was set aside.
void end_after_setting_aside(TakeAwayCommand command, const fs::path& file) {
  struct stat listed {};
  ASSERT_EQ(::stat(file.c_str(), &listed), 0);
  set_placement_hook_for_tests([] { throw Ended{}; }, PlacementMoment::set_aside);
  EXPECT_THROW((void)command(file.string(), expecting(local_stamp(listed))), Ended);
  set_placement_hook_for_tests({}, PlacementMoment::set_aside);
}

std::vector<fs::path> entries_in(const fs::path& folder, const std::function<bool(const std::string&)>& keep) {
  std::vector<fs::path> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (keep(entry.path().filename().string())) found.push_back(entry.path());
  }
  return found;
}

std::vector<fs::path> set_aside_in(const fs::path& folder) {
  return entries_in(folder, [](const std::string& name) { return name.starts_with(".lhaside."); });
}

std::vector<fs::path> records() {
  return entries_in(app_data() / "sync-aside", [](const std::string& name) { return name.ends_with(".json"); });
}

std::optional<std::string> held_at(const fs::path& file) {
  if (!fs::is_regular_file(fs::symlink_status(file))) return std::nullopt;
  return read_file(file);
}

TEST(SetAsideFiles, TheNextListingPutsTheFileBackOrInTheTrash) {
  using Meanwhile = std::function<void(const fs::path& file, const fs::path& aside)>;
  const Meanwhile nothing = [](const fs::path&, const fs::path&) {};
  struct Case {
    const char* name;
    TakeAwayCommand command;
    Meanwhile meanwhile;
    std::optional<std::string> at_name;   // afterwards
    std::optional<std::string> in_trash;  // under the file's own name, shown at its own path
  };
  const Case cases[] = {
      {"removal, nothing took the name", remove_file, nothing, "listed", std::nullopt},
      {"trashing, nothing took the name", trash_local, nothing, "listed", std::nullopt},
      {"removal, a save took the name", remove_file,
       [](const fs::path& file, const fs::path&) { write_file(file, "the user's save"); }, "the user's save", "listed"},
      {"trashing, a save took the name", trash_local,
       [](const fs::path& file, const fs::path&) { write_file(file, "the user's save"); }, "the user's save", "listed"},
      {"the aside file went", remove_file, [](const fs::path&, const fs::path& aside) { fs::remove(aside); },
       std::nullopt, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = sync_folder() / "ended" / std::to_string(n);
    // A long name: the aside name stays short whatever the file's own.
    const std::string name = "case-" + std::to_string(n++) + std::string(200, 'n') + ".txt";
    const fs::path file = dir / name;
    write_file(file, "listed");
    end_after_setting_aside(c.command, file);
    EXPECT_FALSE(fs::exists(file));
    const auto aside = set_aside_in(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].filename().string().size(), std::string(".lhaside.").size() + 16);
    EXPECT_EQ(records().size(), 1u);
    c.meanwhile(file, aside[0]);

    const auto listing = scan_dir(sync_folder().string());
    ASSERT_TRUE(listing);
    EXPECT_EQ(held_at(file), c.at_name);
    EXPECT_TRUE(set_aside_in(dir).empty());
    EXPECT_TRUE(records().empty());
    // The listing that finished it lists the file at its name, and nothing aside.
    const bool listed = std::any_of(listing->begin(), listing->end(),
                                    [&](const LocalFile& found) { return found.absPath == file.string(); });
    EXPECT_EQ(listed, c.at_name.has_value());
    EXPECT_EQ(held_at(trash_files() / name), c.in_trash);
    if (c.in_trash) {
      const std::string info = read_file(trash_info() / (name + ".trashinfo"));
      EXPECT_NE(info.find("Path=" + (home() / "Lumenhold%20Drive" / "ended" / std::to_string(n - 1) / name).string()),
                std::string::npos)
          << info;
    }
  }
}

// A record is finished only by the listing of the sync folder its file lies in, and never through
// a link that took the place of a folder on the way: until then it and the file stay as they are.
TEST(SetAsideFiles, ARecordWaitsForItsOwnFolderReachedWithoutALink) {
  const fs::path dir = sync_folder() / "waits";
  const fs::path file = dir / "X.txt";
  write_file(file, "listed");
  end_after_setting_aside(remove_file, file);
  ASSERT_EQ(set_aside_in(dir).size(), 1u);

  fs::create_directories(home() / "Lumenhold Drive (bob)");
  ASSERT_TRUE(scan_dir((home() / "Lumenhold Drive (bob)").string()));
  EXPECT_EQ(set_aside_in(dir).size(), 1u);
  EXPECT_EQ(records().size(), 1u);

  const fs::path moved = sync_folder() / "waits-moved";
  fs::rename(dir, moved);
  fs::create_directory_symlink(moved, dir);
  ASSERT_TRUE(scan_dir(sync_folder().string()));
  EXPECT_EQ(set_aside_in(moved).size(), 1u);
  EXPECT_FALSE(fs::exists(moved / "X.txt"));
  EXPECT_EQ(records().size(), 1u);

  fs::remove(dir);
  fs::rename(moved, dir);
  ASSERT_TRUE(scan_dir(sync_folder().string()));
  EXPECT_EQ(held_at(file), "listed");
  EXPECT_TRUE(set_aside_in(dir).empty());
  EXPECT_TRUE(records().empty());
}

// Where no record can be written, no file is set aside: the command fails and the file stays.
TEST(SetAsideFiles, WithoutARecordNothingIsTakenAway) {
  const fs::path file = sync_folder() / "no record" / "X.txt";
  write_file(file, "listed");
  struct stat listed {};
  ASSERT_EQ(::stat(file.c_str(), &listed), 0);
  const fs::path folder = app_data() / "sync-aside";
  fs::remove_all(folder);
  write_file(folder, "no folder");
  const auto removed = remove_file(file.string(), expecting(local_stamp(listed)));
  const auto trashed = trash_local(file.string(), expecting(local_stamp(listed)));
  fs::remove(folder);
  for (const auto& answer : {removed, trashed}) {
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().find("(os error"), std::string::npos) << answer.error();
  }
  EXPECT_EQ(held_at(file), "listed");
  EXPECT_TRUE(set_aside_in(file.parent_path()).empty());
}

}  // namespace
}  // namespace lumen
