/*
 * Checks how drive-letter text is normalised, how a letter is mapped to a folder as a symbolic
 * link under the home's "Lumenhold Drives" folder, and how an account's sync folder is created,
 * named and recognised. DriveMappingTest and SyncFolderTest give every test a fresh TempHome, so
 * no mappings, sync folder or app-data picture exist at the start. The drive tests judge results
 * only through the filesystem: a mapped letter is a link named by the upper-case letter, and a
 * real directory in that place is left untouched. The sync tests rely on the picture living in the
 * app data, not in the user's folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/host_env.hpp"
#include "src/machine/drive_letters.hpp"
#include "src/machine/folder_icon.hpp"
#include "platform/drive_letter.hpp"

namespace lumen {
namespace {

using testing::read_file;
using testing::TempHome;
using testing::write_file;

// The table fixes the accepted form: surrounding whitespace, a non-breaking space included, is
// trimmed, any number of trailing colons is dropped and the letter is upper-cased, so " e: " and
// "e::" both give 'E'. The dotless i upper-cases to 'I', while 'é', a digit, two letters, a space
// before the colon, a backslash or a path step give no letter.
TEST(DriveLetterTest, NormalisationTable) {
  const std::vector<std::pair<std::string, std::optional<char>>> cases = {
      {"e", 'E'},          {"E:", 'E'},          {" e: ", 'E'},       {"e::", 'E'},  {"\t\u00A0z:\n", 'Z'},
      {"\u0131", 'I'},     {"", std::nullopt},   {":", std::nullopt}, {"EF", std::nullopt},
      {"../x", std::nullopt}, {"e:\\", std::nullopt}, {"/", std::nullopt}, {"\u00E9", std::nullopt},
      {"e :", std::nullopt}, {"1", std::nullopt}, {"\xFF", std::nullopt}};
  for (const auto& [text, letter] : cases) EXPECT_EQ(platform::normalise_drive_letter(text), letter) << text;
}

class DriveMappingTest : public ::testing::Test {
 protected:
  // The letter must already be upper-case, as normalisation would make it, to match the link's
  // name.
  std::filesystem::path letter_folder(char letter) const { return home_.home() / "Lumenhold Drives" / std::string(1, letter); }
  // Targets live under the temporary root, outside the home, so removing a link can be told apart
  // from removing its target.
  std::filesystem::path make_folder(const std::string& name) const {
    const auto folder = home_.root() / name;
    std::filesystem::create_directories(folder);
    return folder;
  }

  TempHome home_;
};

// Remapping replaces the existing link rather than failing: after the second mount, the marker
// written only in the second folder is read through 'E'.
TEST_F(DriveMappingTest, MapsAndRemapsALetter) {
  const auto first = make_folder("first");
  const auto second = make_folder("second");
  write_file(second / "marker", "2");
  ASSERT_TRUE(mount_drive(" e: ", first.string()).has_value());
  EXPECT_EQ(std::filesystem::read_symlink(letter_folder('E')), first);
  ASSERT_TRUE(mount_drive("e", second.string()).has_value());
  EXPECT_EQ(read_file(letter_folder('E') / "marker"), "2");
  ASSERT_TRUE(unmount_drive("E:").has_value());
  // symlink_status is used so that even a dangling link would count as present; only the link
  // goes, and the target's marker must survive.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(letter_folder('E'))));
  EXPECT_TRUE(std::filesystem::exists(second / "marker"));
}

// Every refusal gives the same text, whatever the cause: an empty, two-letter or path-like letter,
// a target that is missing or is a plain file, or a letter whose place already holds a real
// directory.
TEST_F(DriveMappingTest, RefusalsGiveTheFailureText) {
  const auto folder = make_folder("target");
  write_file(home_.root() / "file", "x");
  std::filesystem::create_directories(letter_folder('G'));  // a mounted drive's folder
  for (const auto& [letter, path] : std::vector<std::pair<std::string, std::string>>{
           {"", folder.string()}, {"EF", folder.string()}, {"../x", folder.string()},
           {"F", (home_.root() / "missing").string()}, {"F", (home_.root() / "file").string()}, {"G", folder.string()}}) {
    const auto mounted = mount_drive(letter, path);
    ASSERT_FALSE(mounted.has_value()) << letter << " " << path;
    EXPECT_EQ(mounted.error(), "Could not set up the drive folder.");
  }
  // The refused mount leaves G's real directory as it was instead of replacing it with a link, and
  // no folder is made for the invalid "EF".
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(letter_folder('G'))));
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "Lumenhold Drives" / "EF"));
}

// A letter with no link unmounts successfully, and a real directory in the letter's place is also
// reported as success yet left standing.
TEST_F(DriveMappingTest, UnmountOfAnUnmappedLetterIsNoFailure) {
  EXPECT_TRUE(unmount_drive("q").has_value());
  std::filesystem::create_directories(letter_folder('G'));
  EXPECT_TRUE(unmount_drive("G").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(letter_folder('G')));
}

// Text that is no letter is answered with success, not an error; "E/" and "../E" in particular
// must not be read as E, since the link made for 'e' is still there afterwards.
TEST_F(DriveMappingTest, UnmountOfATextThatIsNoLetterAnswersNullAndLeavesEveryMappingAlone) {
  ASSERT_TRUE(mount_drive("e", make_folder("e").string()).has_value());
  for (const char* text : {"", ":", "EF", "E/", "../E", "e:\\", "1", "\xFF"}) {
    const auto unmounted = unmount_drive(text);
    EXPECT_TRUE(unmounted.has_value()) << text << " " << unmounted.error();
  }
  EXPECT_TRUE(std::filesystem::is_symlink(letter_folder('E')));
}

// With nothing mapped, the free list is D to Z in order, 23 letters; A to C are not offered, even
// once C's folder exists.
TEST_F(DriveMappingTest, FreeLettersSkipTakenOnesAndNeverOfferAToC) {
  std::vector<std::string> all;
  for (char c = 'D'; c <= 'Z'; ++c) all.emplace_back(1, c);
  EXPECT_EQ(free_drive_letters(), all);
  ASSERT_TRUE(mount_drive("d", make_folder("d").string()).has_value());
  // A plain directory in a letter's place takes that letter, just as a live link does.
  std::filesystem::create_directories(letter_folder('Z'));
  std::filesystem::create_directories(letter_folder('C'));
  // A mapping whose target is gone counts as free.
  const auto gone = make_folder("gone");
  ASSERT_TRUE(mount_drive("k", gone.string()).has_value());
  std::filesystem::remove(gone);
  // Of D to Z, D is mapped and Z is occupied, while K's link now dangles and so is free again:
  // dropping the first and last leaves E to Y, 21 letters.
  std::vector<std::string> expected(all.begin() + 1, all.end() - 1);
  EXPECT_EQ(free_drive_letters(), expected);
}

class SyncFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path sync() const { return home_.home() / "Lumenhold Drive"; }
  std::filesystem::path picture() const { return home_.data() / "folder-icon.png"; }
  TempHome home_;
};

// The desktop's file managers show a folder's own icon from its metadata (kept by the desktop,
// outside the folder), so the user's folder gets no files of ours.
TEST_F(SyncFolderTest, DefaultCreatesAnEmptyFolderAndKeepsThePictureInTheAppData) {
  // The call both creates the folder and returns its path; the folder must stay empty and the app
  // data must hold the icon.
  const auto folder = default_sync_dir();
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(*folder, sync().string());
  EXPECT_TRUE(std::filesystem::is_empty(sync()));
  EXPECT_EQ(read_file(picture()), folder_icon_png());
  EXPECT_EQ(folder_icon_png().substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
  // Masking with perms::all drops any special bits, so the check is that only the owner may read,
  // write or enter the app-data folder.
  EXPECT_EQ(std::filesystem::status(home_.data()).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(SyncFolderTest, AnotherAccountGetsItsOwnFolderWithAHarmlessName) {
  const auto home = sync().parent_path();
  // From these cases: slashes become underscores, control characters and NUL are dropped, and the
  // suffix is cut to 200 bytes; with 199 'e's and a two-byte 'é', keeping the 'é' would make 201
  // bytes, so it is dropped whole rather than split.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"b@example.com", "Lumenhold Drive (b@example.com)"},
      {"../x/y", "Lumenhold Drive (.._x_y)"},
      {std::string("a\nb") + std::string(1, '\0') + "c", "Lumenhold Drive (abc)"},
      {std::string(300, 'e'), "Lumenhold Drive (" + std::string(200, 'e') + ")"},
      {std::string(199, 'e') + "\u00e9", "Lumenhold Drive (" + std::string(199, 'e') + ")"},
  };
  for (const auto& [account, name] : cases) {
    const auto folder = default_sync_dir(account);
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, (home / name).string());
    EXPECT_TRUE(std::filesystem::is_directory(home / name));
  }
  // Nothing usable names no folder at all, rather than the other account's.
  EXPECT_EQ(default_sync_dir("\t\n").error(), "Could not name a folder for this account.");
}

// A matching picture is left alone, shown by the unchanged inode across two calls; a picture cut
// to its first 1000 bytes differs from the embedded one and is rewritten in full.
TEST_F(SyncFolderTest, ACorrectPictureIsKeptAndATruncatedOneReplaced) {
  ASSERT_TRUE(default_sync_dir().has_value());
  struct stat before {};
  ::stat(picture().c_str(), &before);
  ASSERT_TRUE(default_sync_dir().has_value());
  struct stat after {};
  ::stat(picture().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  write_file(picture(), std::string(folder_icon_png().substr(0, 1000)));
  ASSERT_TRUE(default_sync_dir().has_value());
  EXPECT_EQ(read_file(picture()), folder_icon_png());
}

// A regular file at the sync folder's path makes creation fail with the OS error's text; without
// HOME, creating fails with its own text, while looking for an existing folder answers no folder
// rather than an error.
TEST_F(SyncFolderTest, DefaultFailsWithoutHomeOrWhenTheFolderCannotBeMade) {
  write_file(sync(), "a file in the way");
  const auto blocked = default_sync_dir();
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos) << blocked.error();
  home_.env().set("HOME", std::nullopt);
  EXPECT_EQ(default_sync_dir().error(), "Could not find your home folder.");
  EXPECT_EQ(existing_sync_dir().value(), std::optional<std::string>());
}

// A folder holding only files the app may have put there, including a name that case-folds to
// desktop.ini, counts as unused; any other entry, even an empty subfolder, makes it the user's.
TEST_F(SyncFolderTest, ExistingFolderCountsOnlyWithUserEntries) {
  EXPECT_EQ(existing_sync_dir().value(), std::optional<std::string>());
  write_file(sync() / ".lumenhold.ico", "x");
  write_file(sync() / "Desktop.ini", "x");
  write_file(sync() / "DES\u212ATOP.INI", "x");  // with a Kelvin sign, lower-cases to desktop.ini
  EXPECT_EQ(existing_sync_dir().value(), std::optional<std::string>());
  std::filesystem::create_directory(sync() / "empty sub");
  EXPECT_EQ(existing_sync_dir().value(), std::optional<std::string>(sync().string()));
  // What an earlier version left there stays as it is; the picture is the app data's.
  EXPECT_EQ(read_file(sync() / ".lumenhold.ico"), "x");
  EXPECT_EQ(read_file(sync() / "Desktop.ini"), "x");
  // Looking for the folder also leaves the picture in the app data, although default_sync_dir was
  // never called in this test.
  EXPECT_EQ(read_file(picture()), folder_icon_png());
}

// Entries that cannot be examined, a dangling directory link and, when not root, a folder without
// permissions, do not count as the user's; a readable plain file does.
TEST_F(SyncFolderTest, ExistingFolderSkipsEntriesItCannotRead) {
  write_file(sync() / ".lumenhold.ico", "x");
  std::filesystem::create_directory_symlink(home_.root() / "gone", sync() / "a broken link");
  // Root reads a folder whatever its permissions, so only another user has one it cannot read.
  const auto locked = sync() / "locked";
  if (::geteuid() != 0) {
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
  }
  EXPECT_EQ(existing_sync_dir().value(), std::optional<std::string>());
  write_file(sync() / "z.txt", "x");
  EXPECT_EQ(existing_sync_dir().value(), std::optional<std::string>(sync().string()));
  std::error_code ignored;  // so the temporary home can be removed
  // As root, locked was never made, and the error_code overload absorbs that failure instead of
  // throwing.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all, ignored);
}

}  // namespace
}  // namespace lumen
