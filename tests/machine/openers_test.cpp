#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>

#include "support/host_env.hpp"
#include "src/machine/openers.hpp"
#include "src/machine/same_content.hpp"
#include "src/transfers/sync_placement.hpp"

namespace lumen {
namespace {

using testing::eventually;
using testing::read_file;
using testing::write_file;

// GIO reads HOME and the XDG folders once per process, so this binary points them at one
// temporary home before the first test, with a stub application as the default for web links,
// folders and text files. The stub appends each address it is given to opened.log.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    env_.set("HOME", (root() / "home").string());
    env_.set("XDG_CONFIG_HOME", (root() / "config").string());
    env_.set("XDG_DATA_HOME", (root() / "data").string());
    env_.set("TMPDIR", root().string());
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
    std::filesystem::create_directories(root() / "home");
    write_file(stub(), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log().string() + "\"\n");
    std::filesystem::permissions(stub(), std::filesystem::perms::owner_all);
    write_file(root() / "data" / "applications" / "lumen-stub.desktop",
               "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + stub().string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;text/plain;\n");
    write_file(root() / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=lumen-stub.desktop\n"
               "x-scheme-handler/https=lumen-stub.desktop\ninode/directory=lumen-stub.desktop\n"
               "text/plain=lumen-stub.desktop\n");
  }

  static const std::filesystem::path& root() {
    static const testing::TempDir dir;
    return dir.path();
  }
  static std::filesystem::path stub() { return root() / "bin" / "stub-open"; }
  static std::filesystem::path log() { return root() / "opened.log"; }

 private:
  testing::ScopedEnv env_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

std::filesystem::path home() { return DesktopEnvironment::root() / "home"; }

// The addresses the stub was given, waiting a little for the one expected.
std::string opened_after(std::size_t lines) {
  eventually([&] {
    const std::string text = read_file(DesktopEnvironment::log());
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
  });
  return read_file(DesktopEnvironment::log());
}

class OpenersTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(DesktopEnvironment::log()); }
};

TEST_F(OpenersTest, OpenUrlSchemeTable) {
  for (const std::string refused : {"mailto:a@b.c", "ftp://host/x", "HTTPS://host/x", "Http://host", "", " https://x",
                                    "javascript:alert(1)", "file:///etc/passwd"}) {
    EXPECT_EQ(open_url(refused).error(), "invalid url") << refused;
  }
  ASSERT_TRUE(open_url("https://example.test/a?b=c d").has_value());
  ASSERT_TRUE(open_url("http://example.test/").has_value());
  // The two launches run side by side, so their lines may come in either order.
  const std::string opened = opened_after(2);
  EXPECT_NE(opened.find("https://example.test/a?b=c d\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("http://example.test/\n"), std::string::npos) << opened;
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2) << opened;
}

TEST_F(OpenersTest, OpenPathAndRevealHandTheFolderToTheDesktop) {
  const auto folder = home() / "with blanks";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(open_path(folder.string()).has_value());
  // No file manager answers on D-Bus here, so reveal opens the folder that holds the item,
  // also when the item does not exist.
  ASSERT_TRUE(reveal((folder / "missing file.txt").string()).has_value());
  // The desktop hands a local file to the application as its path.
  const std::string path = folder.string();
  EXPECT_EQ(opened_after(2), path + "\n" + path + "\n");
}

TEST_F(OpenersTest, ADriveNameOpensTheLettersFolder) {
  const auto drive = home() / "Lumenhold Drives" / "E";
  std::filesystem::create_directories(drive / "sub dir");
  ASSERT_TRUE(open_path("E:").has_value());
  ASSERT_TRUE(open_path("e:\\sub dir").has_value());
  const std::string opened = opened_after(2);
  // The two launches run side by side, so their lines may come in either order.
  EXPECT_NE(opened.find(drive.string() + "\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find((drive / "sub dir").string() + "\n"), std::string::npos) << opened;
  // A step out of the letter's folder, or out of any folder named, is no path to show.
  for (const std::string& aside : std::vector<std::string>{"E:\\..\\..", "e:\\sub dir\\..\\..\\x", "E:/./sub dir", (drive / ".." / "E").string()}) {
    EXPECT_FALSE(reveal(aside).has_value()) << aside;
    EXPECT_FALSE(open_path(aside).has_value()) << aside;
  }
}

TEST_F(OpenersTest, OpenPathOfAMissingFileFails) {
  const auto opened = open_path((home() / "nowhere.txt").string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().empty());
}

std::filesystem::path trash_files() { return DesktopEnvironment::root() / "data" / "Trash" / "files"; }
std::filesystem::path trash_info() { return DesktopEnvironment::root() / "data" / "Trash" / "info"; }

std::filesystem::path sync_folder() { return home() / "Lumenhold Drive"; }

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
// mtime set apart: one clock tick may give both files the same time).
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
    const auto answer = trash_local(file.string(), local_stamp(listed));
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
  const auto nowhere = trash_local((dir / "no folder" / "x.txt").string(), LocalStamp{1, 2, 3});
  ASSERT_TRUE(nowhere.has_value()) << nowhere.error();
  EXPECT_TRUE(*nowhere);
}

// Where the trash cannot take the file, it keeps its own name: under the passing one it would be
// cleared as a part file is.
TEST(TrashTest, AFileTheTrashRefusesStaysAtItsName) {
  namespace fs = std::filesystem;
  const auto dir = sync_folder() / "refused";
  const auto file = dir / "kept.txt";
  write_file(file, "listed");
  struct stat listed {};
  ASSERT_EQ(::stat(file.c_str(), &listed), 0);
  const auto trash = DesktopEnvironment::root() / "data" / "Trash";
  fs::create_directories(trash);
  fs::rename(trash, trash.string() + ".kept");
  write_file(trash, "no folder");
  const auto answer = trash_local(file.string(), local_stamp(listed));
  fs::remove(trash);
  fs::rename(trash.string() + ".kept", trash);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().find("(os error"), std::string::npos) << answer.error();
  EXPECT_EQ(read_file(file), "listed");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST(RemoveFileTest, OnlyNotFoundCountsAsDone) {
  const auto dir = sync_folder() / "remove";
  write_file(dir / "plain", "x");
  write_file(dir / "read-only", "x");
  ::chmod((dir / "read-only").c_str(), 0444);
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink("loop", dir / "loop");
  struct Case {
    std::string path;
    bool ok;
  };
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
    EXPECT_EQ(read_file(home() / "elsewhere" / "theirs.txt"), "theirs") << path;
  }
  EXPECT_FALSE(remove_file((home() / "elsewhere" / "theirs.txt").string(), std::nullopt).has_value());
}

// With the stamp the file was placed with, a file the user changed since stays as they left it
// (saves of another size: one clock tick may give both files the same time).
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    write_file(file, "cloud");
    struct stat placed {};
    ASSERT_EQ(::stat(file.c_str(), &placed), 0);
    c.meanwhile();
    const auto removed = remove_file(file.string(), local_stamp(placed));
    ASSERT_TRUE(removed.has_value()) << removed.error();
    EXPECT_EQ(*removed, !c.kept);
    // Nothing is left aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(read_file(file), *c.kept);
    }
  }
}

// Size alone never makes two files the same: bytes beyond the first chunk count as well.
TEST(SameContentTest, OnlyEqualBytesOfTwoPlainFilesAreTheSame) {
  const auto dir = home() / "compare";
  const std::string big(200'000, 'a');
  write_file(dir / "a", "same bytes");
  write_file(dir / "b", "same bytes");
  write_file(dir / "c", "SAME bytes");
  write_file(dir / "d", "same bytes!");
  write_file(dir / "big", big);
  write_file(dir / "big-late", big.substr(0, 150'000) + "b" + big.substr(150'001));
  write_file(dir / "empty", "");
  write_file(dir / "empty2", "");
  std::filesystem::create_symlink(dir / "a", dir / "link");
  struct Case {
    const char* one;
    const char* other;
    std::optional<bool> same;
  };
  for (const auto& c : std::vector<Case>{{"a", "b", true},
                                         {"a", "c", false},
                                         {"a", "d", false},
                                         {"big", "big-late", false},
                                         {"big", "big", true},
                                         {"empty", "empty2", true},
                                         {"a", "link", std::nullopt},
                                         {"a", "missing", std::nullopt},
                                         {"a", ".", std::nullopt}}) {
    SCOPED_TRACE(std::string(c.one) + " vs " + c.other);
    const auto same = same_content((dir / c.one).string(), (dir / c.other).string());
    if (c.same) {
      ASSERT_TRUE(same.has_value()) << same.error();
      EXPECT_EQ(*same, *c.same);
    } else {
      EXPECT_FALSE(same.has_value());
    }
  }
}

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
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "sub/desktop.ini.bak", "sub/y\\.lumenhold.ico", "x\\desktop.ini"}));
  EXPECT_TRUE(scan_dir((home() / "nothing here").string())->empty());
}

TEST(AppBuildTest, NamesThisBuild) { EXPECT_EQ(app_build(), "v1.1.7 \u00b7 993377e (2026-11-16)"); }

}  // namespace
}  // namespace lumen
