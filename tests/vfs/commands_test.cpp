// The cache and pin commands, downloads from the stand-in.
#include <gtest/gtest.h>

#include <future>

#include "core/transfer/upload.hpp"
#include "core/transfer_fixture.hpp"
#include "support/eventually.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/commands.hpp"
#include "src/vfs/pins.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Fixture on the service test base whose paths follow the layout the commands write, so a test can
// check their files directly or plant files before calling them.
class CacheCommands : public testing::ServiceTest {
 protected:
  fs::path app_data() const { return data_home() / "Lumenhold Drive"; }
  fs::path cache() const { return app_data() / "cache"; }
  // The folder of the test's account in the cache.
  fs::path own() const { return cache() / account_cache_folder_name(account.id).value(); }
  // pins.json sits beside the cache folder, not in it, so the cache size counted at 178 leaves it
  // out.
  fs::path pins_file() const { return app_data() / "pins.json"; }

  // Creates any missing parent folders first, so a test can plant a file at any depth of the cache
  // before a command has made that folder.
  static void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    testing::write_file(path, bytes);
  }

  // Uploads through the real transfer path and returns the id the service gave; on failure the
  // EXPECT records it and an empty id comes back, so the test fails at its own checks instead of
  // crashing.
  std::string uploaded(const std::string& name, const std::string& bytes) {
    const auto file = upload_file(base, account.token, file_with(name, bytes), name, std::nullopt, nullptr);
    EXPECT_TRUE(file);
    return file ? file->id : "";
  }
};

// HOME is saved because unsetenv changes the whole process for later tests; with both variables
// gone the read-only commands answer zero or empty, while pin and unpin, which must write, report
// the missing folder.
TEST_F(CacheCommands, WithoutAnAppDataFolderTheCommandsSaySo) {
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  unsetenv("HOME");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(vfs_cache_size().value(), 0u);
  EXPECT_EQ(vfs_free_space().value(), 0u);
  EXPECT_TRUE(vfs_list_pins().value().empty());
  EXPECT_EQ(vfs_unpin("a").error(), "no local app data folder");
  EXPECT_EQ(vfs_pin(account.token, "a").error(), "no local app data folder");
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
}

TEST_F(CacheCommands, PinDownloadsIntoTheCacheAndUnpinLeavesTheFile) {
  const std::string id = uploaded("a.txt", "pinned bytes");
  ASSERT_TRUE(vfs_pin(account.token, id));
  EXPECT_EQ(testing::read_file(own() / cache_file_name(id)), "pinned bytes");
  EXPECT_EQ(vfs_list_pins().value(), std::vector<std::string>{id});
  // 12 is the length of "pinned bytes", the only file in the cache.
  EXPECT_EQ(vfs_cache_size().value(), 12u);
  // Marked with the cloud's version, so a drive takes it as the cloud's content (offline too).
  const auto mark = read_cache_mark(own() / cache_file_name(id)).version;
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(mark->size, 12u);
  // The user's alone to read.
  constexpr auto kPrivate = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(fs::status(own() / cache_file_name(id)).permissions(), kPrivate);
  EXPECT_EQ(fs::status(pins_file()).permissions(), kPrivate);
  // Folders get owner_all because the owner must list and enter them, while group and others get
  // nothing, as with the files.
  EXPECT_EQ(fs::status(cache()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(own()).permissions(), fs::perms::owner_all);
  // Unpin only rewrites pins.json; the downloaded file stays, so the size is still 12, and
  // free_space then reports those 12 bytes as freed since no pin keeps them.
  ASSERT_TRUE(vfs_unpin(id));
  EXPECT_EQ(testing::read_file(pins_file()), "[]");
  EXPECT_EQ(vfs_cache_size().value(), 12u);
  EXPECT_EQ(vfs_free_space().value(), 12u);
}

// Unpinning an id never pinned is not an error; it still writes pins.json, as "[]".
TEST_F(CacheCommands, UnpinOfAnIdNeverPinnedWritesAnEmptyList) {
  ASSERT_TRUE(vfs_unpin("never"));
  EXPECT_EQ(testing::read_file(pins_file()), "[]");
}

TEST_F(CacheCommands, TwoPinsAtOnceAreBothRecorded) {
  const std::string first = uploaded("one.txt", "1");
  const std::string second = uploaded("two.txt", "2");
  // Both downloads wait alike, so both pins reach pins.json at about the same moment.
  fault({{"path", "/api/storage/files/*/download-url"}, {"delayMs", 300}, {"times", 2}});
  // The two pins run on their own threads; if each read pins.json, added its id and wrote it back
  // unguarded, one id would be lost, which the sorted comparison catches whichever finished first.
  auto a = std::async(std::launch::async, [&] { return vfs_pin(account.token, first); });
  auto b = std::async(std::launch::async, [&] { return vfs_pin(account.token, second); });
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  auto pins = vfs_list_pins().value();
  std::sort(pins.begin(), pins.end());
  std::vector<std::string> want{first, second};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(pins, want);
}

TEST_F(CacheCommands, AFailedPinLeavesPinsJsonAsItWas) {
  // save_pins writes a known list, so the file can be compared byte for byte after the failed pin.
  ASSERT_TRUE(save_pins({"kept"}));
  const std::string before = testing::read_file(pins_file());
  // The service rejects the unknown id and the error reads "server"; the pin fails before
  // recording the id and leaves no file under that raw id.
  EXPECT_EQ(vfs_pin(account.token, "no-such-file").error(), "server");
  EXPECT_EQ(testing::read_file(pins_file()), before);
  EXPECT_FALSE(fs::exists(own() / "no-such-file"));
}

// The hold marks the cache name as open on a drive while it lives; the pin still records the id
// and succeeds, but skips the download, which the empty list of GET requests confirms.
TEST_F(CacheCommands, PinNeverDownloadsOverACacheFileInUse) {
  const std::string id = uploaded("edited.txt", "cloud bytes");
  put(own() / cache_file_name(id), "local edits");
  const CacheNameHold open_on_drive(cache_file_name(id));
  ASSERT_TRUE(vfs_pin(account.token, id));
  EXPECT_EQ(testing::read_file(own() / cache_file_name(id)), "local edits");
  EXPECT_EQ(vfs_list_pins().value(), std::vector<std::string>{id});
  EXPECT_TRUE(requests("GET", "/api/storage/files/").empty());
}

// A drive that opens the file while the pin's download is on its way keeps what it writes.
TEST_F(CacheCommands, APinWhoseDownloadIsSlowNeverReplacesAFileEditedMeanwhile) {
  const std::string id = uploaded("edited.txt", "cloud bytes");
  const std::string name = cache_file_name(id);
  // Delays every GET of this account's files, up to five of them, so the download stays open while
  // the test takes the hold and writes its edits.
  testing::add_fault({{"path", "/api/storage/files/*"}, {"method", "GET"}, {"delayMs", 1500}, {"times", 5}, {"token", account.token}});
  auto pin = std::async(std::launch::async, [&] { return vfs_pin(account.token, id); });
  // Waits until the pin has sent its first GET, so the hold is taken after the download began, not
  // before it.
  ASSERT_TRUE(testing::eventually([&] { return !requests("GET", "/api/storage/files/").empty(); }));
  {
    const CacheNameHold open_on_drive(name);
    put(own() / name, "local edits");
    // The pin ends while the hold is still in scope, so it must look for the hold when its bytes
    // arrive, not only when it starts.
    ASSERT_TRUE(pin.get());
  }
  EXPECT_EQ(testing::read_file(own() / name), "local edits");
  EXPECT_EQ(vfs_list_pins().value(), std::vector<std::string>{id});
}

// With no drive running, only the drive's record of unsent changes tells which files hold edits.
TEST_F(CacheCommands, PinNeverDownloadsOverChangesADriveLeftUnsent) {
  const std::string id = uploaded("edited.txt", "cloud bytes");
  const std::string name = cache_file_name(id);
  put(own() / name, "local edits");
  // The record is a JSON array of entries with path, id and cache name; a matching cache name
  // makes the pin treat the file as holding unsent edits and request nothing.
  put(own() / "unsent.json", R"([{"path":"edited.txt","id":")" + id + R"(","cache_name":")" + name + R"("}])");
  ASSERT_TRUE(vfs_pin(account.token, id));
  EXPECT_EQ(testing::read_file(own() / name), "local edits");
  EXPECT_EQ(vfs_list_pins().value(), std::vector<std::string>{id});
  EXPECT_TRUE(requests("GET", "/api/storage/files/").empty());
}

// The test relies on x_y being the cache name of the pinned id x.y, and on new-0a1b being kept as
// an unsaved file; sub/inner, in a plain subfolder, is kept too.
TEST_F(CacheCommands, FreeSpaceKeepsPinnedNamesAndUnsavedFiles) {
  ASSERT_TRUE(save_pins({"x.y"}));
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"x_y", "pinned"}, {"other", "12345"}, {"new-0a1b", "unsaved"}}) {
    put(cache() / name, bytes);
  }
  put(cache() / "sub" / "inner", "in a folder");
  // Each account's folder is cleared too, but for what its own record names.
  put(cache() / "account.carol" / "c1", "abc");
  put(cache() / "account.carol" / "c2", "carol's edit");
  put(cache() / "account.carol" / "unsent.json", R"([{"account":"carol","path":"c.txt","id":"c2","cache_name":"c2"}])");
  // Sum: x_y 6, other 5, new-0a1b 7, then the account folder's c1 3, c2 12 and its 64-byte record;
  // the 11 bytes in sub/inner are not counted.
  EXPECT_EQ(vfs_cache_size().value(), 6u + 5 + 7 + 3 + 12 + 64);  // the record counts as well
  // Only other (5) and c1 (3) go: x_y is pinned, new-0a1b is unsaved, and c2 is named in its
  // account's record.
  EXPECT_EQ(vfs_free_space().value(), 5u + 3);
  EXPECT_EQ(testing::read_file(cache() / "account.carol" / "c2"), "carol's edit");
  EXPECT_TRUE(fs::exists(cache() / "x_y"));
  EXPECT_TRUE(fs::exists(cache() / "new-0a1b"));
  EXPECT_TRUE(fs::exists(cache() / "sub" / "inner"));
}

}  // namespace
}  // namespace lumen
