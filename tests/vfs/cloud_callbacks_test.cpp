// The cloud drive's lookups, content and listings, callback by callback.
#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/cache_in_use.hpp"
#include "src/vfs/cloud_names.hpp"
#include "src/vfs/file_info.hpp"
#include "src/vfs/unsent_record.hpp"
#include "vfs/cloud_drive_fixture.hpp"

namespace lumen::testing {
namespace {

using namespace drivehost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using CloudCallbacks = CloudDriveTest;

// Names are case-sensitive, as the cloud's are: two names that differ in case only are two
// items, each reached, read and deleted by its own name alone.
TEST_F(CloudCallbacks, EachNameReachesItsOwnItemOnly) {
  store->contents["f9"] = "HELLO BYTES";
  insert_node(context.tree, "HELLO.txt", CloudFsNode{"f9", 11, 0, false});
  tell_versions();
  std::uint32_t attributes = 0;
  SecurityDescriptor security;
  EXPECT_EQ(cb().GetSecurityByName(&fs, u"\\docs\\note.txt", &attributes, &security), STATUS_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(security.mode, 0700u);
  EXPECT_EQ(cb().GetSecurityByName(&fs, u"\\DOCS\\NOTE.TXT", &attributes, &security), STATUS_OBJECT_NAME_NOT_FOUND);
  FileContext missing = nullptr;
  EXPECT_EQ(open_status("docs\\NOTE.txt", &missing), STATUS_OBJECT_NAME_NOT_FOUND);
  for (const auto& [name, bytes] : {std::pair{"hello.txt", "hello, world!"}, {"HELLO.txt", "HELLO BYTES"}}) {
    FileContext file = open(name);
    EXPECT_EQ(read(file), bytes) << name;
    close(file);
  }
  EXPECT_EQ(remove("HELLO.txt"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "fetch f9", "version f9", "delete f9"));
  EXPECT_EQ(node("hello.txt")->id, "f1");
  EXPECT_FALSE(node("HELLO.txt"));
  // A folder of a name another has in another case is a folder of its own.
  FileContext made = create("DOCS", true);
  EXPECT_NE(handle_of(made).item->id, "d1");
  close(made);
  EXPECT_THAT(listing_of("docs"), ElementsAre(".", "..", "note.txt"));
  EXPECT_THAT(listing_of("DOCS"), ElementsAre(".", ".."));
}

// Each item's inode number lasts as long as the item: the same at every open and in every
// listing; a file made here keeps the number it was made with once its first send gives it an
// id; a conflict copy is an item of its own; no two items share one, and the root's is 1.
TEST_F(CloudCallbacks, EachItemKeepsANumberOfItsOwn) {
  const auto number_of = [&](const std::string& path) {
    FileContext handle = open(path);
    FileInfo info;
    cb().GetFileInfo(&fs, handle, &info);
    close(handle);
    return info.IndexNumber;
  };
  const auto listed_numbers = [&](const std::string& path) {
    std::map<std::string, std::uint64_t> numbers;
    FileContext handle = open(path);
    std::vector<unsigned char> buffer(64 * 1024);
    std::uint32_t done = 0;
    cb().ReadDirectory(&fs, handle, std::nullopt, std::nullopt, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &done);
    for_each_dir_info(buffer.data(), done, [&](const FileInfo& info, std::u16string_view name) {
      numbers[*utf8_from_utf16(name)] = info.IndexNumber;
    });
    close(handle);
    return numbers;
  };
  store->versions = {{"f1", {false, "v1", 13}}};
  set_node_version(context.tree, "hello.txt", "f1", "v1");
  FileContext made = create("new.txt");
  FileInfo info;
  cb().GetFileInfo(&fs, made, &info);
  const std::uint64_t made_number = info.IndexNumber;
  EXPECT_EQ(write(made, 0, "new"), STATUS_SUCCESS);
  EXPECT_EQ(finish(made), STATUS_SUCCESS);
  ASSERT_FALSE(node("new.txt")->id.empty());
  const std::uint64_t hello = number_of("hello.txt");

  FileContext edited = open("hello.txt");
  EXPECT_EQ(write(edited, 0, "HELLO"), STATUS_SUCCESS);
  store->contents["f1"] = "cloud's text!";
  store->store_version("f1", "v2", 13);
  EXPECT_EQ(finish(edited), STATUS_SUCCESS);
  ASSERT_TRUE(node("hello (conflict copy).txt"));

  EXPECT_EQ(number_of("new.txt"), made_number);
  EXPECT_EQ(number_of("hello.txt"), hello);
  EXPECT_EQ(number_of(""), 1u);
  const auto root = listed_numbers("");
  EXPECT_EQ(root.at("new.txt"), made_number);
  EXPECT_EQ(root.at("hello.txt"), hello);
  EXPECT_EQ(root.at("docs"), number_of("docs"));
  std::set<std::uint64_t> distinct{1};
  for (const auto& [name, number] : root) distinct.insert(number);
  EXPECT_EQ(distinct.size(), root.size() + 1);
  const auto docs = listed_numbers("docs");
  EXPECT_EQ(docs.at("."), root.at("docs"));
  EXPECT_EQ(docs.at(".."), 1u);
  EXPECT_EQ(docs.at("note.txt"), number_of("docs\\note.txt"));

  // Deleted in the cloud meanwhile, a file saved here goes up anew under another id: to the
  // programs here it is the same file.
  const std::uint64_t note = number_of("docs\\note.txt");
  store->versions.erase("f2");
  FileContext saved = open("docs\\note.txt");
  EXPECT_EQ(write(saved, 0, "NOTE"), STATUS_SUCCESS);
  EXPECT_EQ(finish(saved), STATUS_SUCCESS);
  ASSERT_NE(node("docs\\note.txt")->id, "f2");
  EXPECT_EQ(number_of("docs\\note.txt"), note);
}

TEST_F(CloudCallbacks, FetchesOnceAndNotAgainWhileTheCacheFileIsIntact) {
  FileContext first = open("hello.txt");
  EXPECT_EQ(read(first), "hello, world!");
  EXPECT_EQ(read(first, 7, 5), "world");
  EXPECT_EQ(read(first, 13), "");
  close(first);
  FileContext second = open("hello.txt");
  EXPECT_EQ(read(second), "hello, world!");
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1"));
}

TEST_F(CloudCallbacks, AFailedFetchLeavesEverythingAsItWas) {
  store->failing = {"fetch"};
  FileContext file = open("hello.txt");
  EXPECT_EQ(read(file), "<status " + std::to_string(STATUS_UNEXPECTED_IO_ERROR) + ">");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f1"));
  EXPECT_EQ(node("hello.txt")->size, 13u);
  store->failing.clear();
  EXPECT_EQ(read(file), "hello, world!");
}

// A cache disk without room for the content is what the reader hears of; any other local
// failure of the fetch is an I/O error to them, as a failure at the service is.
TEST_F(CloudCallbacks, AFetchTheCacheDiskHasNoRoomForSaysTheDiskIsFull) {
  store->failing = {"fetch"};
  const std::pair<int, NTSTATUS> cases[] = {
      {ENOSPC, STATUS_DISK_FULL}, {EDQUOT, STATUS_DISK_FULL}, {EACCES, STATUS_UNEXPECTED_IO_ERROR}};
  FileContext file = open("hello.txt");
  for (const auto& [local_errno, status] : cases) {
    store->fetch_errno = local_errno;
    EXPECT_EQ(read(file), "<status " + std::to_string(status) + ">") << std::strerror(local_errno);
  }
}

TEST_F(CloudCallbacks, ANewFileIsListedAtOnceAndReadsBackWithoutAFetch) {
  FileContext file = create("docs\\new.txt");
  EXPECT_EQ(node("docs\\new.txt")->id, "");
  EXPECT_EQ(node("docs\\new.txt")->size, 0u);
  EXPECT_THAT(listing_of("docs"), ElementsAre(".", "..", "new.txt", "note.txt"));
  EXPECT_EQ(write(file, 0, "fresh bytes"), STATUS_SUCCESS);
  EXPECT_EQ(read(file), "fresh bytes");
  EXPECT_THAT(calls_but_lists(), IsEmpty());
}

TEST_F(CloudCallbacks, WritesAtTheEndTruncationsAndSizeChanges) {
  FileContext file = open("hello.txt");
  EXPECT_EQ(write(file, 0, "!!", true), STATUS_SUCCESS);
  EXPECT_EQ(size_of(file), 15u);
  EXPECT_EQ(read(file), "hello, world!!!");
  FileInfo info;
  EXPECT_EQ(cb().OverwriteEx(&fs, file, 0, false, 0, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.FileSize, 0u);
  EXPECT_TRUE(handle_of(file).dirty);
  EXPECT_EQ(cb().SetFileSize(&fs, file, 10, false, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.FileSize, 10u);
  EXPECT_EQ(read(file), std::string(10, '\0'));
}

TEST_F(CloudCallbacks, ListingsHaveDotsBelowTheRootOnly) {
  EXPECT_THAT(listing_of(""), ElementsAre("docs", "empty", "hello.txt"));
  EXPECT_THAT(listing_of("empty"), ElementsAre(".", ".."));
  EXPECT_THAT(listing_of("hello.txt"), ElementsAre(".", ".."));
}

TEST_F(CloudCallbacks, AListingPagesByMarkerThroughHundredsOfItems) {
  std::vector<std::string> wanted = {".", ".."};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "item" + std::string(3 - std::to_string(i).size(), '0') + std::to_string(i) + ".txt";
    insert_node(context.tree, "empty\\" + name, CloudFsNode{"x" + std::to_string(i), 1, 0, false});
    wanted.push_back(name);
  }
  FileContext folder = open("empty");
  EXPECT_EQ(listing(folder, 1024), wanted);
}

TEST_F(CloudCallbacks, ANameOfMoreThan260UnitsEndsTheListing) {
  insert_node(context.tree, "empty\\" + std::string(260, 'a'), CloudFsNode{"a", 0, 0, false});
  EXPECT_EQ(listing_of("empty").size(), 3u);
  insert_node(context.tree, "empty\\" + std::string(261, 'b'), CloudFsNode{"b", 0, 0, false});
  FileContext folder = open("empty");
  std::vector<unsigned char> buffer(4096);
  std::uint32_t done = 0;
  EXPECT_EQ(cb().ReadDirectory(&fs, folder, std::nullopt, std::nullopt, buffer.data(), 4096, &done),
            STATUS_INSUFFICIENT_RESOURCES);
}

TEST_F(CloudCallbacks, VolumeSizes) {
  struct Case {
    std::uint64_t total, free, want_total, want_free;
  };
  for (const Case& c : {Case{0, 0, 0x1000000000ULL, 0}, Case{0, 50, 0x1000000000ULL, 0}, Case{100, 200, 100, 100},
                        Case{100, 70, 100, 70}}) {
    context.total_bytes = c.total;
    context.free_bytes = c.free;
    VolumeInfo info;
    EXPECT_EQ(cb().GetVolumeInfo(&fs, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.TotalSize, c.want_total) << c.total << "/" << c.free;
    EXPECT_EQ(info.FreeSize, c.want_free) << c.total << "/" << c.free;
    EXPECT_EQ(info.VolumeLabelLength, 18u);
    EXPECT_EQ(std::u16string(info.VolumeLabel), u"Lumenhold");
  }
}

TEST_F(CloudCallbacks, FlushWithoutAnOpenAndSecurityCallsSucceed) {
  FileInfo info;
  EXPECT_EQ(cb().Flush(&fs, nullptr, &info), STATUS_SUCCESS);
  FileContext file = open("hello.txt");
  EXPECT_EQ(cb().SetSecurity(&fs, file, DACL_SECURITY_INFORMATION, SecurityDescriptor{.owner = {}, .group = {}, .mode = 0777}), STATUS_SUCCESS);
  SecurityDescriptor security;
  EXPECT_EQ(cb().GetSecurity(&fs, file, &security), STATUS_SUCCESS);
  EXPECT_EQ(security.mode, 0700u);
  EXPECT_EQ(security.owner, 1000u);
}

// --- What the drive does beyond the plain callbacks so that no write is lost ---

TEST_F(CloudCallbacks, ASecondOpenSharesChangesAnotherOpenHasNotWrittenBack) {
  FileContext writer = open("hello.txt");
  ASSERT_EQ(write(writer, 13, " and more bytes"), STATUS_SUCCESS);
  FileContext reader = open("hello.txt");
  EXPECT_EQ(size_of(reader), 28u);
  EXPECT_EQ(read(reader), "hello, world! and more bytes");
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1"));
}

TEST_F(CloudCallbacks, ASecondOpenOfAFileNotUploadedYetSharesTheCreatorsCacheFile) {
  FileContext creator = create("draft.txt");
  ASSERT_EQ(write(creator, 0, "draft"), STATUS_SUCCESS);
  FileContext second = open("draft.txt");
  EXPECT_EQ(read(second), "draft");
  ASSERT_EQ(write(second, 5, "!"), STATUS_SUCCESS);
  EXPECT_EQ(finish(creator), STATUS_SUCCESS);
  EXPECT_EQ(finish(second), STATUS_SUCCESS);
  // One upload, then the later open's changes replace its content: never two files.
  EXPECT_THAT(calls_but_lists(), ElementsAre("upload draft.txt", "replace new1 draft.txt"));
  EXPECT_EQ(store->contents["new1"], "draft!");
}

TEST_F(CloudCallbacks, CreatingRefusesAnExistingNameAndAMissingOrFileParent) {
  FileContext handle = nullptr;
  EXPECT_EQ(create_status("hello.txt", false, &handle), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(create_status("docs", true, &handle), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(create_status("none\\a.txt", false, &handle), STATUS_OBJECT_PATH_NOT_FOUND);
  EXPECT_EQ(create_status("hello.txt\\a.txt", false, &handle), STATUS_OBJECT_PATH_NOT_FOUND);
  EXPECT_EQ(create_status("none\\sub", true, &handle), STATUS_OBJECT_PATH_NOT_FOUND);
  EXPECT_EQ(node("hello.txt")->id, "f1");
  EXPECT_THAT(calls_but_lists(), IsEmpty());
}

TEST_F(CloudCallbacks, AFolderWithItemsCannotBeMarkedForDeletion) {
  FileContext docs = open("docs");
  EXPECT_EQ(cb().SetDelete(&fs, docs, u"", true), STATUS_DIRECTORY_NOT_EMPTY);
  EXPECT_EQ(cleanup(docs, FspCleanupDelete), STATUS_DIRECTORY_NOT_EMPTY);
  EXPECT_TRUE(node("docs\\note.txt"));
  EXPECT_EQ(remove("empty"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("children d2", "delete d2"));
}

// The drive shows the folder empty, but the cloud may hold items in it that came from elsewhere
// since the listing: the folder is deleted only when the cloud says it holds nothing.
TEST_F(CloudCallbacks, AFolderIsDeletedOnlyWhenTheCloudHoldsNothingInIt) {
  struct Case {
    const char* what;
    std::set<std::string> failing;
    NTSTATUS status;
  };
  const Case cases[] = {{"items in the cloud", {}, STATUS_DIRECTORY_NOT_EMPTY},
                        {"the cloud cannot say", {"children"}, STATUS_UNEXPECTED_IO_ERROR}};
  store->folders_with_items = {"d2"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->failing = c.failing;
    store->calls.clear();
    EXPECT_EQ(remove("empty"), c.status);
    EXPECT_THAT(calls_but_lists(), ElementsAre("children d2"));
    EXPECT_EQ(node("empty").value_or(CloudFsNode{}).id, "d2");
  }
  // A folder renamed over it is refused the same way, before anything is sent.
  EXPECT_EQ(finish(create("fresh", true)), STATUS_SUCCESS);
  store->failing.clear();
  store->calls.clear();
  EXPECT_EQ(rename("fresh", "empty"), STATUS_DIRECTORY_NOT_EMPTY);
  EXPECT_THAT(calls_but_lists(), ElementsAre("children d2"));
  EXPECT_TRUE(node("fresh"));
}

TEST_F(CloudCallbacks, AFailedWriteBackKeepsTheChangesAndTriesAgain) {
  store->failing = {"replace"};
  FileContext file = open("hello.txt");
  ASSERT_EQ(write(file, 0, "HELLO"), STATUS_SUCCESS);
  EXPECT_EQ(cleanup(file), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_TRUE(handle_of(file).dirty);
  close(file);
  // The tree keeps the cloud's size; the changes stay in the cache file, out of eviction's reach.
  EXPECT_EQ(node("hello.txt")->size, 13u);
  EXPECT_TRUE(cache_name_in_use("f1"));
  EXPECT_EQ(evict_cache(dir.path(), {}), 0u);
  // A close that changed nothing does not try the change again within a minute of its failure.
  FileContext again = open("hello.txt");
  EXPECT_EQ(read(again), "HELLO, world!");
  EXPECT_EQ(finish(again), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "replace f1 hello.txt"));
  // Later it does, and does not fail for it.
  context.items.at("hello.txt")->send_failed_at -= kKeptChangePause;
  EXPECT_EQ(finish(open("hello.txt")), STATUS_SUCCESS);
  EXPECT_TRUE(cache_name_in_use("f1"));
  context.items.at("hello.txt")->send_failed_at -= kKeptChangePause;
  store->failing.clear();
  EXPECT_EQ(finish(open("hello.txt")), STATUS_SUCCESS);
  EXPECT_EQ(store->contents["f1"], "HELLO, world!");
  EXPECT_FALSE(cache_name_in_use("f1"));
  EXPECT_THAT(calls_but_lists(),
              ElementsAre("fetch f1", "replace f1 hello.txt", "replace f1 hello.txt", "replace f1 hello.txt"));
}

TEST_F(CloudCallbacks, AFailedUploadIsTriedOnceMoreAtUnmount) {
  store->failing = {"upload"};
  FileContext file = create("new.txt");
  ASSERT_EQ(write(file, 0, "kept"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_EQ(node("new.txt")->size, 0u);
  store->failing.clear();
  EXPECT_EQ(write_back_everything(context), 0);
  EXPECT_EQ(store->contents["new1"], "kept");
  EXPECT_EQ(node("new.txt")->id, "new1");
  EXPECT_EQ(node("new.txt")->size, 4u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "new1"));
}

// The opens the kernel left behind are closed after the unmount's write-back: their Cleanup
// sends nothing again, and what could not be sent stays kept.
TEST_F(CloudCallbacks, AtUnmountEachFileIsTriedOnceAndKeptWhenItFails) {
  store->failing = {"replace", "upload"};
  FileContext existing = open("hello.txt");
  ASSERT_EQ(write(existing, 0, "HELLO"), STATUS_SUCCESS);
  FileContext made = create("new.txt");
  ASSERT_EQ(write(made, 0, "kept"), STATUS_SUCCESS);
  EXPECT_EQ(write_back_everything(context), 2);
  EXPECT_EQ(finish(existing), STATUS_SUCCESS);
  EXPECT_EQ(finish(made), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "replace f1 hello.txt", "upload new.txt"));
  EXPECT_TRUE(cache_name_in_use("f1"));
  EXPECT_EQ(read_file(dir.path() / "f1"), "HELLO, world!");
}

TEST_F(CloudCallbacks, UnmountWritesBackOpensThatStillHaveChanges) {
  FileContext file = open("docs\\note.txt");
  ASSERT_EQ(write(file, 0, "NOTE"), STATUS_SUCCESS);
  EXPECT_EQ(write_back_everything(context), 0);
  EXPECT_EQ(store->contents["f2"], "NOTE bytes");
  EXPECT_FALSE(handle_of(file).dirty);
}

// A loop serving requests on several threads: opens of one file write their own regions and
// close (each close a write-back) while other opens create, rename and delete files.
TEST_F(CloudCallbacks, ConcurrentOpensLoseNoWriteAndNeverDeadlock) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([this, t] {
      for (int round = 0; round < kRounds; ++round) {
        FileContext file = nullptr;
        FileInfo info;
        ASSERT_EQ(cb().Open(&fs, u"\\hello.txt", 0, 0, &file, &info), STATUS_SUCCESS);
        const std::string bytes(8, static_cast<char>('a' + t));
        std::uint32_t done = 0;
        EXPECT_EQ(cb().Write(&fs, file, bytes.data(), 13 + 8 * static_cast<std::uint64_t>(t), 8, false, false, &done,
                             &info),
                  STATUS_SUCCESS);
        EXPECT_EQ(cb().Cleanup(&fs, file, u"", 0), STATUS_SUCCESS);
        cb().Close(&fs, file);
      }
    });
  }
  threads.emplace_back([this] {
    for (int round = 0; round < kRounds; ++round) {
      FileContext file = nullptr;
      FileInfo info;
      const std::u16string name = u"\\docs\\t" + std::u16string(1, static_cast<char16_t>(u'a' + round % 20));
      ASSERT_EQ(cb().CreateEx(&fs, name, 0, 0, 0, nullptr, 0, &file, &info), STATUS_SUCCESS);
      std::uint32_t done = 0;
      cb().Write(&fs, file, "x", 0, 1, false, false, &done, &info);
      EXPECT_EQ(cb().Rename(&fs, file, name, name + u".moved", false), STATUS_SUCCESS);
      EXPECT_EQ(cb().SetDelete(&fs, file, u"", true), STATUS_SUCCESS);
      EXPECT_EQ(cb().Cleanup(&fs, file, u"", FspCleanupDelete), STATUS_SUCCESS);
      cb().Close(&fs, file);
    }
  });
  for (std::thread& thread : threads) thread.join();
  std::string wanted = "hello, world!";
  for (int t = 0; t < kWriters; ++t) wanted += std::string(8, static_cast<char>('a' + t));
  EXPECT_EQ(store->contents["f1"], wanted);
  EXPECT_EQ(node("hello.txt")->size, wanted.size());
  EXPECT_THAT(listing_of("docs"), ElementsAre(".", "..", "note.txt"));
  EXPECT_TRUE(context.items.empty());
}

// The service takes no name over 255 UTF-8 bytes and none with a control character: such an
// item would look saved on the drive and never reach the cloud.
TEST_F(CloudCallbacks, NamesTheServiceRefusesAreRefusedAtOnce) {
  std::string euros;
  for (int i = 0; i < 86; ++i) euros += "\u20AC";  // 86 characters, 258 bytes
  const std::vector<std::pair<std::string, NTSTATUS>> cases{
      {std::string(256, 'a'), STATUS_NAME_TOO_LONG}, {euros, STATUS_NAME_TOO_LONG},
      {"tab\there", STATUS_OBJECT_NAME_INVALID},     {"bell\a.txt", STATUS_OBJECT_NAME_INVALID},
      {"del\x7f", STATUS_OBJECT_NAME_INVALID}};
  for (const auto& [name, status] : cases) {
    SCOPED_TRACE(name);
    FileContext handle = nullptr;
    EXPECT_EQ(create_status(name, false, &handle), status);
    EXPECT_EQ(create_status("docs\\" + name, true, &handle), status);
    EXPECT_EQ(rename("hello.txt", name), status);
  }
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_THAT(listing_of(""), ::testing::UnorderedElementsAre("hello.txt", "docs", "empty"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "unsent.json"));
  EXPECT_EQ(finish(create(std::string(255, 'a'))), STATUS_SUCCESS);
}

// The synthetic files exist in no cloud: a change to them could never be sent.
TEST_F(CloudCallbacks, TheSyntheticFilesAreReadOnly) {
  insert_node(context.tree, "autorun.inf", CloudFsNode{std::string(kSyntheticAutorunId), 48, 0, false});
  FileContext handle = nullptr;
  FileInfo info;
  for (const std::uint32_t access : {FILE_WRITE_DATA, FILE_APPEND_DATA, DELETE}) {
    EXPECT_EQ(cb().Open(&fs, u"\\autorun.inf", 0, access | FILE_READ_DATA, &handle, &info), STATUS_ACCESS_DENIED);
  }
  FileContext reader = nullptr;
  ASSERT_EQ(cb().Open(&fs, u"\\autorun.inf", 0, FILE_READ_DATA, &reader, &info), STATUS_SUCCESS);
  EXPECT_EQ(cb().SetDelete(&fs, reader, u"", true), STATUS_ACCESS_DENIED);
  cb().Close(&fs, reader);
  EXPECT_EQ(rename("hello.txt", "autorun.inf"), STATUS_ACCESS_DENIED);
  EXPECT_EQ(info.FileAttributes & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(node("hello.txt"));
  EXPECT_THAT(calls_but_lists(), IsEmpty());
}

TEST_F(CloudCallbacks, ItemsShowTheirCloudTimeAndWrittenFilesTheTimeOfTheWrite) {
  constexpr std::uint64_t kCloudTime = 133'000'000'000'000'000;
  context.tree.nodes.find("hello.txt")->second.mtime = kCloudTime;
  FileContext file = open("hello.txt");
  FileInfo info;
  cb().GetFileInfo(&fs, file, &info);
  EXPECT_EQ(info.LastWriteTime, kCloudTime);

  const std::uint64_t before = filetime_now() - 20'000'000;  // the file system's clock may lag by a tick
  ASSERT_EQ(write(file, 0, "HELLO"), STATUS_SUCCESS);
  cb().GetFileInfo(&fs, file, &info);
  EXPECT_GE(info.LastWriteTime, before);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_GE(node("hello.txt")->mtime, before);
  EXPECT_EQ(context.tree.children[""].find("hello.txt")->mtime, node("hello.txt")->mtime);

  // A time set on an open file is a local change: shown at once, nothing sent.
  file = open("hello.txt");
  EXPECT_EQ(read(file), "HELLO, world!");
  ASSERT_EQ(cb().SetBasicInfo(&fs, file, 0, 0, 0, kCloudTime, 0, &info), STATUS_SUCCESS);
  EXPECT_EQ(info.LastWriteTime, kCloudTime);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(node("hello.txt")->mtime, kCloudTime);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "replace f1 hello.txt"));
}

}  // namespace
}  // namespace lumen::testing
