/*
 * Checks how the cache names its files and account folders, how it refuses a linked account
 * folder, how it counts and evicts a cache folder, and how it reads and writes the pin list. The
 * CacheFolder fixture fills a temporary folder with top-level files of distinct sizes, a subfolder
 * and a link to an outside file, so each expected sum shows exactly which entries were counted or
 * removed. Each test works in its own temporary folder or home.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/host_env.hpp"
#include "src/vfs/account_cache.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/pins.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

TEST(CacheFileName, KeepsAsciiLettersDigitsAndHyphensOnly) {
  struct Case {
    std::string id, name;
  };
  // Each disallowed character becomes one underscore, not one per byte: after the hyphen, "_",
  // ".", " ", "/" and the two-byte "é" give five underscores, and the four-byte emoji gives one.
  for (const auto& [id, name] : std::vector<Case>{{"AZaz09-_. /\xC3\xA9", "AZaz09-_____"},
                                                  {"", ""},
                                                  {"\xF0\x9F\x98\x80x", "_x"},
                                                  {"a\\b", "a_b"},
                                                  {"..", "__"}}) {
    EXPECT_EQ(cache_file_name(id), name) << id;
  }
}

// Each account its own folder, whatever its id holds: one plain name, never another account's.
TEST(AccountCacheFolderName, IsOnePlainNameOfItsOwnForEveryId) {
  struct Case {
    std::string account;
    std::optional<std::string> name;
  };
  // The underscore itself is escaped as _5f, so "a_b" and "a_5fb" get different folders. 192
  // characters is the longest name accepted; a hundred slashes, escaped to three characters each,
  // are refused too.
  for (const auto& [account, name] : std::vector<Case>{{"carol", "account.carol"},
                                                       {"0b7e5d0c-1111-4222", "account.0b7e5d0c-1111-4222"},
                                                       {"c@example.org", "account.c_40example_2eorg"},
                                                       {"a_b", "account.a_5fb"},
                                                       {"a_5fb", "account.a_5f5fb"},
                                                       {"../..", "account._2e_2e_2f_2e_2e"},
                                                       {"", "account."},
                                                       {std::string(192, 'x'), "account." + std::string(192, 'x')},
                                                       {std::string(193, 'x'), std::nullopt},
                                                       {std::string(100, '/'), std::nullopt}}) {
    EXPECT_EQ(account_cache_folder_name(account), name) << account;
  }
  // The string is built with an explicit length of five so the embedded NUL is kept and comes out
  // as _00.
  EXPECT_EQ(account_cache_folder_name(std::string("a\\b\0c", 5)), "account.a_5cb_00c");
}

// A link planted in place of an account's folder leads nowhere: the folder it names is neither
// narrowed nor written to, and the drive gets no cache there.
TEST(AccountCacheFolder, ALinkInItsPlaceIsRefusedAndLeftAlone) {
  const testing::TempDir dir;
  const fs::path root = dir.path() / "cache";
  const fs::path elsewhere = dir.path() / "elsewhere";
  testing::write_file(elsewhere / "theirs.txt", "theirs");
  // These modes are wider than owner-only, so any narrowing by prepare_account_cache would show in
  // the checks below.
  fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::permissions(elsewhere / "theirs.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere, root / *account_cache_folder_name("carol"));
  EXPECT_FALSE(prepare_account_cache(root, "carol").has_value());
  EXPECT_FALSE(private_account_cache(root, "carol").has_value());
  EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(fs::status(elsewhere / "theirs.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A single entry means nothing was written into the linked folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 1);
  // A real folder of the account is made and narrowed as before.
  const fs::path own = prepare_account_cache(root, "dave").value();
  // symlink_status reads the folder itself, so a link here could not pass as owner-only.
  EXPECT_EQ(fs::symlink_status(own).permissions() & fs::perms::all, fs::perms::owner_all);
}

class CacheFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
             {"keep", 1000}, {"evict", 2500}, {"new-4f2c", 7}, {"f9.x1y2.lhpart", 9}, {"held", 11}}) {
      testing::write_file(cache / name, std::string(size, '\0'));
    }
    testing::write_file(cache / "sub" / "inner", std::string(100, 'x'));
    testing::write_file(outside, std::string(5000, 'x'));
    // The link's 5000 bytes must be neither counted nor deleted through the link.
    fs::create_symlink(outside, cache / "link");
  }
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(cache)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  testing::TempDir dir;
  fs::path cache = dir.path() / "cache";
  fs::path outside = dir.path() / "outside.bin";
};

TEST_F(CacheFolder, CountsTopLevelFilesOnlyAndEvictsNothingUnsaved) {
  // 4531 bytes: the subfolder's 100 and the link target's 5000 are left out.
  EXPECT_EQ(cache_size(cache), 1000u + 2500 + 7 + 9 + 11);
  {
    const CacheNameHold open_on_drive("held");
    EXPECT_FALSE(CacheNameHold::if_free("held"));
    // Only "evict" goes: "keep" is in the kept set, "held" is held and the other two are never
    // evicted.
    EXPECT_EQ(evict_cache(cache, {"keep"}), 2500u);
    EXPECT_EQ(names(), (std::vector<std::string>{"f9.x1y2.lhpart", "held", "keep", "new-4f2c", "sub"}));
    EXPECT_EQ(fs::file_size(outside), 5000u);
  }
  EXPECT_TRUE(CacheNameHold::if_free("held"));
  // With the hold released, "keep" (1000) and "held" (11) go, leaving 7 + 9 = 16 bytes.
  EXPECT_EQ(evict_cache(cache, {}), 1000u + 11);
  EXPECT_EQ(cache_size(cache), 7u + 9);
}

TEST_F(CacheFolder, AFolderThatCannotBeListedGivesZero) {
  EXPECT_EQ(cache_size(dir.path() / "missing"), 0u);
  EXPECT_EQ(evict_cache(dir.path() / "missing", {}), 0u);
  // A path naming a file rather than a folder also counts as zero.
  EXPECT_EQ(cache_size(cache / "keep"), 0u);
}

TEST(Pins, ReadsOnlyOneArrayOfStrings) {
  testing::TempHome home;
  const fs::path file = home.data() / "pins.json";
  struct Case {
    std::string text;
    PinSet pins;
  };
  // Only a single JSON array of strings is read, with trailing whitespace allowed. Anything else
  // gives an empty set, including a non-string element, trailing data, a second array, a comment
  // or invalid UTF-8. Duplicates collapse.
  for (const auto& [text, pins] : std::vector<Case>{{R"({"a":"b"})", {}},
                                                    {R"(["a",1])", {}},
                                                    {R"(["a"] x)", {}},
                                                    {R"(["a"]["b"])", {}},
                                                    {"[]\n", {}},
                                                    {"[\"a\",\"b\",\"a\"] \t\r\n", {"a", "b"}},
                                                    {"[\"\xFF\"]", {}},
                                                    {R"(["a" /* c */])", {}}}) {
    testing::write_file(file, text);
    EXPECT_EQ(load_pins(), pins) << text;
  }
  fs::remove(file);
  EXPECT_TRUE(load_pins().empty());
  // The pins are written sorted and without spaces, whatever order they are passed in.
  ASSERT_TRUE(save_pins({"b", "a"}));
  EXPECT_EQ(testing::read_file(file), R"(["a","b"])");
  ASSERT_TRUE(save_pins({}));
  EXPECT_EQ(testing::read_file(file), "[]");
}

}  // namespace
}  // namespace lumen
