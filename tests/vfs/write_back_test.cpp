// Cleanup and Rename of the cloud drive: what reaches the cloud, and what the tree and the
// opens show afterwards.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <utility>

#include "platform/unique_fd.hpp"
#include "src/vfs/account_cache.hpp"
#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/memory_remote_store.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/unsent_record.hpp"
#include "vfs/cloud_drive_fixture.hpp"

namespace lumen::testing {
namespace {

using namespace drivehost;
using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::StartsWith;

using WriteBack = CloudDriveTest;

TEST_F(WriteBack, ADirtyNewFileIsUploadedOnceUnderItsDrivePath) {
  FileContext file = create("docs\\new.txt");
  const auto new_cache = handle_of(file).item->cache_path;
  EXPECT_EQ(new_cache.filename().string().substr(0, 4), "new-");
  ASSERT_EQ(write(file, 0, "abc"), STATUS_SUCCESS);
  EXPECT_EQ(cleanup(file), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("upload docs\\new.txt"));
  EXPECT_EQ(handle_of(file).item->id, "new1");
  EXPECT_FALSE(handle_of(file).item->is_new());
  EXPECT_EQ(node("docs\\new.txt")->id, "new1");
  EXPECT_EQ(node("docs\\new.txt")->size, 3u);
  EXPECT_FALSE(std::filesystem::exists(new_cache));
  EXPECT_EQ(read_file(dir.path() / "new1"), "abc");
}

TEST_F(WriteBack, ADirtyExistingFileIsReplacedOnce) {
  FileContext file = open("docs\\note.txt");
  ASSERT_EQ(write(file, 10, "!"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f2", "replace f2 note.txt"));
  EXPECT_EQ(node("docs\\note.txt")->size, 11u);
  EXPECT_EQ(context.tree.children["docs"].find("note.txt")->size, 11u);
}

// A failed send is not told; the kept change is, once, when a later close sends it.
TEST_F(WriteBack, EveryContentTheCloudTookIsToldOnce) {
  std::vector<std::pair<std::string, std::uint64_t>> told;
  context.on_sent = [&](const std::string& path, std::uint64_t size) { told.emplace_back(path, size); };
  store->failing = {"replace"};
  FileContext file = open("docs\\note.txt");
  ASSERT_EQ(write(file, 10, "!"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_THAT(told, IsEmpty());
  store->failing.clear();
  context.items.at("docs\\note.txt")->send_failed_at -= kKeptChangePause;
  EXPECT_EQ(finish(open("docs\\note.txt")), STATUS_SUCCESS);
  FileContext made = create("docs\\new.txt");
  ASSERT_EQ(write(made, 0, "abc"), STATUS_SUCCESS);
  EXPECT_EQ(finish(made), STATUS_SUCCESS);
  EXPECT_EQ(finish(open("hello.txt")), STATUS_SUCCESS);
  EXPECT_THAT(told, ElementsAre(Pair("docs\\note.txt", 11u), Pair("docs\\new.txt", 3u)));
}

TEST_F(WriteBack, UnchangedFilesAndFoldersSendNothing) {
  FileContext file = open("hello.txt");
  EXPECT_EQ(read(file), "hello, world!");
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(finish(open("docs")), STATUS_SUCCESS);
  EXPECT_EQ(finish(create("made", true)), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "mkdir made"));
}

TEST_F(WriteBack, ADeletedDirtyFileIsDeletedAndNotUploaded) {
  tell_versions();
  FileContext file = open("hello.txt");
  ASSERT_EQ(write(file, 0, "x"), STATUS_SUCCESS);
  ASSERT_EQ(cb().SetDelete(&fs, file, u"", true), STATUS_SUCCESS);
  EXPECT_EQ(cleanup(file), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "version f1", "delete f1"));
  EXPECT_FALSE(node("hello.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f1"));
}

TEST_F(WriteBack, AFileNeverUploadedIsDeletedWithoutACall) {
  FileContext file = create("temp.txt");
  const auto cache_file = handle_of(file).item->cache_path;
  ASSERT_EQ(write(file, 0, "x"), STATUS_SUCCESS);
  EXPECT_EQ(cleanup(file, FspCleanupDelete), STATUS_SUCCESS);
  close(file);
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_THAT(listing_of(""), ElementsAre("docs", "empty", "hello.txt"));
  EXPECT_FALSE(std::filesystem::exists(cache_file));
}

TEST_F(WriteBack, AFailedDeleteIsReportedAndTheItemStays) {
  FileContext file = open("hello.txt");
  EXPECT_EQ(read(file), "hello, world!");
  close(file);
  store->failing = {"delete"};
  EXPECT_EQ(remove("hello.txt"), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_EQ(node("hello.txt")->id, "f1");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "f1"));
}

TEST_F(WriteBack, RenameSendsAMoveThenARename) {
  insert_node(context.tree, "a", CloudFsNode{"da", 0, 0, true});
  insert_node(context.tree, "b", CloudFsNode{"db", 0, 0, true});
  insert_node(context.tree, "a\\x.txt", CloudFsNode{"fx", 3, 0, false});
  EXPECT_EQ(rename("a\\x.txt", "b\\y.txt"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("move fx [b]", "rename fx y.txt"));
  EXPECT_FALSE(node("a\\x.txt"));
  EXPECT_EQ(node("b\\y.txt")->id, "fx");
}

// The cloud keeps names as they are given, so a change of letter case alone is a rename there.
TEST_F(WriteBack, ALetterCaseRenameIsSent) {
  EXPECT_EQ(rename("docs\\note.txt", "DOCS\\NOTE.TXT"), STATUS_OBJECT_PATH_NOT_FOUND);
  EXPECT_EQ(rename("docs\\note.txt", "docs\\NOTE.txt"), STATUS_SUCCESS);
  EXPECT_EQ(rename("docs", "Docs"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("rename f2 NOTE.txt", "rename d1 Docs"));
  EXPECT_THAT(listing_of(""), ::testing::UnorderedElementsAre("hello.txt", "empty", "Docs"));
  EXPECT_THAT(listing_of("Docs"), ElementsAre(".", "..", "NOTE.txt"));
  EXPECT_FALSE(node("docs"));
}

TEST_F(WriteBack, AFolderRenameMovesWhatItHoldsInTheTreeAsItIs) {
  set_node_version(context.tree, "docs\\note.txt", "f2", "v-note");
  insert_node(context.tree, "docs\\sub", CloudFsNode{"d3", 0, 0, true});
  insert_node(context.tree, "docs\\sub\\Deep.txt", CloudFsNode{"f3", 4, 7, false, "v-deep"});
  EXPECT_EQ(rename("docs", "papers"), STATUS_SUCCESS);
  EXPECT_THAT(store->calls, ElementsAre("rename d1 papers"));
  EXPECT_THAT(listing_of(""), ElementsAre("empty", "hello.txt", "papers"));
  EXPECT_THAT(listing_of("papers\\sub"), ElementsAre(".", "..", "Deep.txt"));
  EXPECT_FALSE(node("docs"));
  EXPECT_FALSE(node("docs\\sub\\Deep.txt"));
  EXPECT_EQ(node("papers")->id, "d1");
  EXPECT_EQ(node("papers\\note.txt")->id, "f2");
  EXPECT_EQ(node("papers\\note.txt")->size, 10u);
  EXPECT_EQ(node("papers\\note.txt")->version, "v-note");
  const auto deep = node("papers\\sub\\Deep.txt");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->id, "f3");
  EXPECT_EQ(deep->size, 4u);
  EXPECT_EQ(deep->mtime, 7u);
  EXPECT_EQ(deep->version, "v-deep");
}

// While the cloud moves and renames the folder, other requests go on: a file elsewhere is made
// and sent, another deleted. The folder's rename must not undo them.
TEST_F(WriteBack, WhatOtherRequestsDidWhileAFolderWasRenamedStays) {
  tell_versions();
  // What a listing of the cloud taken while they were under way would show.
  store->rows = {{"hello.txt", {"f1", 13, 0, false}}, {"empty", {"d2", 0, 0, true}},
                 {"empty\\papers", {"d1", 0, 0, true}}, {"empty\\papers\\note.txt", {"f2", 10, 0, false}}};
  store->on_call = [&](const std::string& call) {
    if (call == "move d1 [empty]") {
      FileContext made = create("made.txt");
      EXPECT_EQ(write(made, 0, "made"), STATUS_SUCCESS);
      EXPECT_EQ(finish(made), STATUS_SUCCESS);
    } else if (call == "rename d1 papers") {
      EXPECT_EQ(remove("hello.txt"), STATUS_SUCCESS);
    }
  };
  EXPECT_EQ(rename("docs", "empty\\papers"), STATUS_SUCCESS);
  EXPECT_THAT(store->calls, ElementsAre("upload made.txt", "version new1", "move d1 [empty]", "version f1", "delete f1",
                                        "rename d1 papers"));
  EXPECT_THAT(listing_of(""), ElementsAre("empty", "made.txt"));
  EXPECT_EQ(node("made.txt").value_or(CloudFsNode{}).id, "new1");
  EXPECT_EQ(node("made.txt").value_or(CloudFsNode{}).size, 4u);
  EXPECT_FALSE(node("hello.txt"));
  EXPECT_EQ(node("empty\\papers\\note.txt").value_or(CloudFsNode{}).id, "f2");
}

TEST_F(WriteBack, RenameOverAnExistingItemNeedsReplaceAndThenDeletesIt) {
  tell_versions();
  EXPECT_EQ(rename("hello.txt", "docs\\note.txt", false), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_EQ(rename("hello.txt", "docs\\note.txt", true), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "version f2", "move f1 [docs]", "rename f1 note.txt",
                                             "version f1", "delete f2"));
  EXPECT_EQ(node("docs\\note.txt")->id, "f1");
  EXPECT_THAT(listing_of("docs"), ElementsAre(".", "..", "note.txt"));
  EXPECT_EQ(rename("empty", "docs", true), STATUS_DIRECTORY_NOT_EMPTY);
}

TEST_F(WriteBack, AnOpenOfAReplacedFileWritesNothingBack) {
  tell_versions();
  FileContext stale = open("docs\\note.txt");
  ASSERT_EQ(write(stale, 0, "old edit"), STATUS_SUCCESS);
  ASSERT_EQ(rename("hello.txt", "docs\\note.txt"), STATUS_SUCCESS);
  EXPECT_EQ(finish(stale), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f2", "version f1", "version f2", "move f1 [docs]",
                                             "rename f1 note.txt", "version f1", "delete f2"));
  EXPECT_EQ(node("docs\\note.txt")->id, "f1");
  EXPECT_EQ(node("docs\\note.txt")->size, 13u);
}

TEST_F(WriteBack, AnEditorStyleSaveLeavesOneFile) {
  tell_versions();
  FileContext temp = create("docs\\note.txt~");
  ASSERT_EQ(write(temp, 0, "new note"), STATUS_SUCCESS);
  ASSERT_EQ(finish(temp), STATUS_SUCCESS);
  EXPECT_EQ(rename("docs\\note.txt~", "docs\\note.txt"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("upload docs\\note.txt~", "version new1", "version new1", "version f2",
                                             "rename new1 note.txt", "version new1", "delete f2"));
  EXPECT_EQ(store->contents["new1"], "new note");
  EXPECT_THAT(listing_of("docs"), ElementsAre(".", "..", "note.txt"));
}

TEST_F(WriteBack, AFileNotUploadedYetIsRenamedHereAndUploadedUnderItsNewPath) {
  FileContext file = create("draft.txt");
  ASSERT_EQ(write(file, 0, "abc"), STATUS_SUCCESS);
  // Another open renames it while the creator still has it open.
  EXPECT_EQ(rename("draft.txt", "docs\\final.txt"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_EQ(handle_of(file).item->path, "docs\\final.txt");
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("upload docs\\final.txt"));
  EXPECT_EQ(node("docs\\final.txt")->id, "new1");
}

TEST_F(WriteBack, OpensBelowARenamedFolderFollowIt) {
  FileContext note = open("docs\\note.txt");
  ASSERT_EQ(write(note, 0, "NOTE"), STATUS_SUCCESS);
  FileContext fresh = create("docs\\fresh.txt");
  ASSERT_EQ(rename("docs", "papers"), STATUS_SUCCESS);
  EXPECT_EQ(handle_of(note).item->path, "papers\\note.txt");
  // The file not uploaded yet moves with its folder.
  EXPECT_THAT(listing_of("papers"), ElementsAre(".", "..", "fresh.txt", "note.txt"));
  EXPECT_EQ(finish(fresh), STATUS_SUCCESS);
  EXPECT_EQ(finish(note), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f2", "rename d1 papers", "upload papers\\fresh.txt",
                                             "replace f2 note.txt"));
  EXPECT_EQ(node("papers\\note.txt")->size, 10u);
}

TEST_F(WriteBack, AFailedMoveChangesNothing) {
  store->failing = {"move"};
  EXPECT_EQ(rename("hello.txt", "docs\\hello.txt"), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_EQ(node("hello.txt")->id, "f1");
  EXPECT_FALSE(node("docs\\hello.txt"));
}

// A move whose change of name fails is undone in the cloud; when the undo fails too, the drive
// shows the item where the cloud has it.
TEST_F(WriteBack, AMoveWhoseRenameFailsIsUndoneOrShownWhereItIs) {
  store->failing = {"rename"};
  EXPECT_EQ(rename("docs\\note.txt", "empty\\n.txt"), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_THAT(store->calls, ElementsAre("move f2 [empty]", "rename f2 n.txt", "move f2 [docs]"));
  EXPECT_THAT(store->into, ElementsAre("d2", "d1"));
  EXPECT_TRUE(node("docs\\note.txt"));

  store->calls.clear();
  store->on_call = [&](const std::string& call) {
    if (call == "move f2 [docs]") store->failing.insert("move");
  };
  EXPECT_EQ(rename("docs\\note.txt", "empty\\n.txt"), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_THAT(store->calls, ElementsAre("move f2 [empty]", "rename f2 n.txt", "move f2 [docs]"));
  EXPECT_FALSE(node("docs\\note.txt"));
  EXPECT_EQ(node("empty\\note.txt").value_or(CloudFsNode{}).id, "f2");
}

TEST(WriteBackOnTheMemoryStore, ANewFileUploadedThenRenamed) {
  TempDir dir;
  OperationLog log = std::make_shared<Locked<std::vector<std::string>>>();
  CloudFsContext context;
  context.cache_dir = dir.path();
  context.store = make_selftest_store(log);
  context.tree = context.store->load_tree().tree;
  FileSystem fs;
  fs.interface = cloud_fs_interface();
  fs.UserContext = &context;
  FileContext file = nullptr;
  FileInfo info;
  ASSERT_EQ(fs.interface.CreateEx(&fs, u"\\new.txt", 0, 0, 0, nullptr, 0, &file, &info), STATUS_SUCCESS);
  std::uint32_t done = 0;
  ASSERT_EQ(fs.interface.Write(&fs, file, "created!", 0, 8, false, false, &done, &info), STATUS_SUCCESS);
  ASSERT_EQ(fs.interface.Cleanup(&fs, file, u"", 0), STATUS_SUCCESS);
  fs.interface.Close(&fs, file);
  ASSERT_EQ(fs.interface.Open(&fs, u"\\new.txt", 0, 0, &file, &info), STATUS_SUCCESS);
  ASSERT_EQ(fs.interface.Rename(&fs, file, u"\\new.txt", u"\\renamed.txt", true), STATUS_SUCCESS);
  fs.interface.Close(&fs, file);
  EXPECT_THAT(**log->lock(), ElementsAre("upload new.txt (8 bytes) -> new1", "rename new1 -> renamed.txt dir=false"));
}

// Changes the cloud never took outlive the drive: the next drive over the same cache folder
// sends them instead of fetching over them, and the cache commands leave them alone meanwhile.
class UnsentAcrossDrives : public CloudDriveTest {
 protected:
  // A change whose write-back fails at close; the unmount's write-back is left to the caller.
  void change_offline(const std::string& path, bool is_new, const std::string& bytes) {
    store->failing = {"replace", "upload"};
    FileContext file = is_new ? create(path) : open(path);
    ASSERT_EQ(write(file, 0, bytes), STATUS_SUCCESS);
    EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
  }
  // This drive's context ends (and with it every hold on cache names).
  void end_drive() {
    ASSERT_TRUE(context.handles.empty());
    context.items.clear();
    context.unmount_written_back = false;
    context.unsent_recorded = false;
    context.foreign_unsent.clear();
  }
  // A new drive over the same cache folder and the cloud's listing, mounted as the mount does.
  void mount_again(std::set<std::string> failing) {
    end_drive();
    context.tree = build_node_tables(store->rows);
    store->calls.clear();
    store->failing = std::move(failing);
    restore_unsent(context);
  }
  // As mount_vfs does it for the account, with the fixture's folder as the cache root.
  void mount_as(const std::string& account, std::set<std::string> failing) {
    end_drive();
    store->account_name = context.account = account;
    context.cache_dir = prepare_account_cache(dir.path(), account).value();
    mount_again(std::move(failing));
  }
  // Carol's drive in this cache folder keeps a new draft.txt and a change of her carol.txt
  // (f7) unsent; the cloud's listing then goes on without carol.txt, as another account's is.
  void carols_drive_keeps_two_changes() {
    store->rows.push_back({"carol.txt", {"f7", 5, 0, false}});
    store->contents["f7"] = "carol";
    context.tree = build_node_tables(store->rows);
    store->account_name = context.account = "carol";
    change_offline("draft.txt", true, "carol's draft");
    change_offline("carol.txt", false, "CAROL");
    EXPECT_EQ(write_back_everything(context), 2);
    store->rows.pop_back();
  }
  std::set<std::string, std::less<>> recorded() { return recorded_unsent_names(dir.path()); }
  // A chain of folders, in the cloud and the tree, whose path with a name of 255 bytes below it
  // is near the longest allowed: a mark naming such a path finds no room beside the cache file
  // (the cache folder's file system keeps a few KiB of attributes per file).
  std::string deep_folder() {
    std::string deep;
    for (int level = 0; level < 16; ++level) {
      deep += (level == 0 ? "" : "\\") + std::string(238, static_cast<char>('a' + level));
      store->rows.push_back({deep, {"d-deep" + std::to_string(level), 0, 0, true}});
    }
    context.tree = build_node_tables(store->rows);
    return deep;
  }
  std::string read_through_drive(const std::string& path) {
    FileContext file = open(path);
    std::string bytes = read(file);
    // Its close tries unsent changes once more, which may fail again.
    (void)finish(file);
    return bytes;
  }
};

TEST_F(UnsentAcrossDrives, TheNextDriveSendsTheChangesOnceAtMount) {
  struct Case {
    std::string path;
    bool is_new;
    std::string bytes;
    std::string call;
    std::string id;
    std::string cache_name;  // its start, while unsent
  };
  const std::vector<Case> cases{
      // Same length as the listing says: without the record it would pass for the cloud's.
      {"hello.txt", false, "HELLO, WORLD!", "replace f1 hello.txt", "f1", "f1"},
      // Another length: without the record the next open would fetch over it.
      {"docs\\note.txt", false, "longer note bytes", "replace f2 note.txt", "f2", "f2"},
      {"docs\\draft.txt", true, "draft", "upload docs\\draft.txt", "new1", "new-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    change_offline(c.path, c.is_new, c.bytes);
    EXPECT_EQ(write_back_everything(context), 1);
    const auto names = recorded();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names.begin()->starts_with(c.cache_name)) << *names.begin();

    mount_again({});
    EXPECT_THAT(calls_but_lists(), ElementsAre(c.call));
    EXPECT_EQ(store->contents[c.id], c.bytes);
    EXPECT_THAT(recorded(), IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "unsent.json"));
    EXPECT_EQ(node(c.path)->id, c.id);
    EXPECT_EQ(node(c.path)->size, c.bytes.size());
    EXPECT_EQ(read_through_drive(c.path), c.bytes);
    EXPECT_THAT(calls_but_lists(), ElementsAre(c.call));
  }
}

// An editor may still hold the file when the drive ends: its open is closed only after the
// unmount's write-back failed.
TEST_F(UnsentAcrossDrives, ChangesOfAnOpenLeftAtUnmountAreRecordedToo) {
  const std::vector<std::pair<std::string, bool>> cases{{"docs\\note.txt", false}, {"docs\\left.txt", true}};
  for (const auto& [path, is_new] : cases) {
    SCOPED_TRACE(path);
    store->failing = {"replace", "upload"};
    FileContext file = is_new ? create(path) : open(path);
    ASSERT_EQ(write(file, 0, "still open edit"), STATUS_SUCCESS);
    EXPECT_EQ(write_back_everything(context), 1);
    EXPECT_EQ(recorded().size(), 1u);
    (void)finish(file);

    mount_again({});
    ASSERT_EQ(calls_but_lists().size(), 1u);
    const std::string id = node(path)->id;
    EXPECT_EQ(store->contents[id], "still open edit");
    EXPECT_THAT(recorded(), IsEmpty());
  }
}

TEST_F(UnsentAcrossDrives, AFileSentWhileTheRecordIsKeptLeavesIt) {
  change_offline("docs\\note.txt", false, "my longer edit");
  EXPECT_EQ(write_back_everything(context), 1);
  mount_again({"replace"});
  ASSERT_EQ(recorded(), (std::set<std::string, std::less<>>{"f2"}));

  store->failing.clear();
  FileContext file = open("hello.txt");
  ASSERT_EQ(write(file, 0, "HELLO"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(recorded(), (std::set<std::string, std::less<>>{"f2"}));
}

TEST_F(UnsentAcrossDrives, WhileTheCloudStaysAwayNothingFetchesOrEvictsOverTheChanges) {
  change_offline("docs\\note.txt", false, "my longer edit");
  change_offline("docs\\draft.txt", true, "draft");
  EXPECT_EQ(write_back_everything(context), 2);
  write_file(dir.path() / "f9", "sent long ago");

  mount_again({"replace", "upload", "fetch"});
  EXPECT_EQ(read_through_drive("docs\\note.txt"), "my longer edit");
  EXPECT_EQ(read_through_drive("docs\\draft.txt"), "draft");
  EXPECT_THAT(listing_of("docs"), ElementsAre(".", "..", "draft.txt", "note.txt"));
  EXPECT_EQ(std::count_if(store->calls.begin(), store->calls.end(), [](const std::string& call) {
              return call.starts_with("fetch");
            }),
            0);
  EXPECT_EQ(write_back_everything(context), 2);
  EXPECT_EQ(recorded().size(), 2u);
  EXPECT_TRUE(recorded().contains("f2"));

  // No drive runs: only the record keeps the cache commands off the changes.
  end_drive();
  EXPECT_GT(evict_cache(dir.path(), {}), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f9"));
  EXPECT_EQ(read_file(dir.path() / "f2"), "my longer edit");
  EXPECT_EQ(recorded().size(), 2u);

  mount_again({});
  EXPECT_THAT(calls_but_lists(), ::testing::UnorderedElementsAre("replace f2 note.txt", "upload docs\\draft.txt"));
  EXPECT_EQ(store->contents["f2"], "my longer edit");
  EXPECT_THAT(recorded(), IsEmpty());
}

TEST_F(UnsentAcrossDrives, AnUnreadableRecordIsKeptAsideAndTheMountGoesOn) {
  write_file(dir.path() / "unsent.json", "[{\"path\": ");
  mount_again({});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "unsent.json"));
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("unsent.json.unreadable-")) {
      EXPECT_EQ(read_file(entry.path()), "[{\"path\": ");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(read_through_drive("hello.txt"), "hello, world!");
  end_drive();
  evict_cache(dir.path(), {});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A crash or a quit runs no unmount: a change is recorded before the write that made it is
// answered, so the next drive sends it though this one never ended.
TEST_F(UnsentAcrossDrives, AChangeIsRecordedAsItIsMadeAndSentAfterACrash) {
  struct Case {
    std::string path;
    bool is_new;
    std::uint64_t offset;
    std::string bytes;
    std::string call;
    std::string id;
    std::string in_cloud;
    std::string renamed_to = {};  // while still open
  };
  const std::vector<Case> cases{
      {"hello.txt", false, 0, "HELLO", "replace f1 hello.txt", "f1", "HELLO, world!"},  // same length
      {"docs\\note.txt", false, 10, " and more", "replace f2 note.txt", "f2", "note bytes and more"},
      {"docs\\fresh.txt", true, 0, "fresh", "upload docs\\fresh.txt", "new1", "fresh"},
      {"draft.txt", true, 0, "draft", "upload docs\\final.txt", "new2", "draft", "docs\\final.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileContext file = c.is_new ? create(c.path) : open(c.path);
    ASSERT_EQ(write(file, c.offset, c.bytes), STATUS_SUCCESS);
    if (!c.renamed_to.empty()) {
      ASSERT_EQ(rename(c.path, c.renamed_to), STATUS_SUCCESS);
    }
    // The cache file names the change itself: the record, which lists every change, is not
    // rewritten for each one.
    EXPECT_EQ(recorded().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "unsent.json"));
    // The process dies: no Cleanup, no unmount; its opens vanish.
    close(file);
    mount_again({});
    EXPECT_THAT(calls_but_lists(), ElementsAre(c.call));
    EXPECT_EQ(store->contents[c.id], c.in_cloud);
    EXPECT_THAT(recorded(), IsEmpty());
  }
}

// A mark naming a path near the longest allowed finds no room beside the cache file: the record
// names the change instead, and the change is made, kept and sent as any other.
TEST_F(UnsentAcrossDrives, AChangeAtAPathTooLongForAMarkIsRecordedAndSentAfterACrash) {
  const std::string deep = deep_folder();
  const std::string long_file = deep + "\\" + std::string(255, 'n');
  const std::string long_new = deep + "\\" + std::string(255, 'w');
  const std::string long_moved = deep + "\\" + std::string(255, 'x');
  store->rows.push_back({long_file, {"f9", 4, 0, false}});
  store->contents["f9"] = "deep";
  context.tree = build_node_tables(store->rows);
  struct Case {
    std::string path;
    bool is_new;
    std::string call;
    std::string id;
    std::string in_cloud;
    std::string renamed_to = {};  // while still open
  };
  const std::vector<Case> cases{
      {long_new, true, "upload " + long_new, "new1", "new"},
      {long_file, false, "replace f9 " + std::string(255, 'n'), "f9", "edit"},
      {"draft.txt", true, "upload " + long_moved, "new2", "draft", long_moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20) + " -> " + c.renamed_to.substr(0, 20));
    FileContext file = nullptr;
    ASSERT_EQ(c.is_new ? create_status(c.path, false, &file) : open_status(c.path, &file), STATUS_SUCCESS);
    ASSERT_EQ(write(file, 0, c.in_cloud), STATUS_SUCCESS);
    if (!c.renamed_to.empty()) {
      ASSERT_EQ(rename(c.path, c.renamed_to), STATUS_SUCCESS);
    }
    EXPECT_EQ(recorded().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "unsent.json"));
    close(file);
    mount_again({});
    EXPECT_THAT(calls_but_lists(), ElementsAre(c.call));
    EXPECT_EQ(store->contents[c.id], c.in_cloud);
    EXPECT_THAT(recorded(), IsEmpty());
  }
}

// A sent new file whose cache file cannot take its id's name (something else has it) keeps its
// "new-" name, which the drive names a new file while it is in use; at a path too long for that
// mark the record names it: a mount after a crash finds it in the cloud and sends nothing again.
TEST_F(UnsentAcrossDrives, ASentNewFileAtAPathTooLongForItsMarkIsRecordedAndNotSentAgain) {
  const std::string path = deep_folder() + "\\" + std::string(255, 'w');
  std::filesystem::create_directory(dir.path() / "new1");
  FileContext file = create(path);
  ASSERT_EQ(write(file, 0, "sent once"), STATUS_SUCCESS);
  FileContext reader = open(path);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(store->contents["new1"], "sent once");
  EXPECT_EQ(recorded().size(), 1u);
  // The process dies with the reader open; the next drive starts over the same cache folder.
  context.items.clear();
  context.unsent_recorded = false;
  store->calls.clear();
  restore_unsent(context);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch new1"));  // compared, found the same
  EXPECT_FALSE(node("Recovered files"));
  close(reader);
}

// The same file renamed while still in use names its new path, marked or recorded alike: the
// mount after a crash finds it there, and makes no copy at the path it had.
TEST_F(UnsentAcrossDrives, ASentNewFileRenamedWhileInUseIsFoundAtItsNewPath) {
  const std::string deep = deep_folder() + "\\";
  const struct {
    std::string path;
    std::string moved;
  } cases[] = {{"draft.txt", "moved.txt"},
               {deep + std::string(255, 'w'), deep + std::string(255, 'm')}};
  int sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moved.size());
    const std::string id = "new" + std::to_string(++sent);
    std::filesystem::create_directory(dir.path() / id);
    FileContext file = create(c.path);
    ASSERT_EQ(write(file, 0, "sent once"), STATUS_SUCCESS);
    FileContext reader = open(c.path);
    EXPECT_EQ(finish(file), STATUS_SUCCESS);
    ASSERT_EQ(store->contents[id], "sent once");
    ASSERT_EQ(rename(c.path, c.moved), STATUS_SUCCESS);
    // The process dies with the reader open; the next drive starts over the same cache folder.
    context.items.clear();
    context.unsent_recorded = false;
    store->calls.clear();
    restore_unsent(context);
    EXPECT_THAT(calls_but_lists(), ElementsAre("fetch " + id));  // compared, found the same
    EXPECT_FALSE(node("Recovered files"));
    EXPECT_FALSE(node(c.path));
    close(reader);
  }
}

TEST_F(UnsentAcrossDrives, NewFilesNoRecordNamesComeBackInTheirOwnFolder) {
  write_file(dir.path() / "new-0b7e5d0c-1111-4222-8333-944445555666", "lost draft");
  write_file(dir.path() / "new-0b7e5d0c-1111-4222-8333-944445555667", "");
  mount_again({});
  const std::string path = "Recovered files\\new-0b7e5d0c-1111-4222-8333-944445555666";
  EXPECT_THAT(calls_but_lists(), ElementsAre("mkdir Recovered files", "upload " + path));
  EXPECT_EQ(store->contents[node(path)->id], "lost draft");
  EXPECT_THAT(listing_of("Recovered files"), ElementsAre(".", "..", "new-0b7e5d0c-1111-4222-8333-944445555666"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new-0b7e5d0c-1111-4222-8333-944445555667"));
}

// An earlier drive matched names in any case, so the changes it kept may name the cloud's items
// in another case: each still goes to the item the cloud has, and a new file into its folder.
TEST_F(UnsentAcrossDrives, ChangesAnEarlierDriveKeptInAnotherCaseGoToTheCloudsItems) {
  const std::filesystem::path made = dir.path() / "new-0b7e5d0c-1111-4222-8333-944445555666";
  write_file(dir.path() / "f2", "EDITED");
  write_file(made, "made");
  if (mark_unsent_cache_file(-1, dir.path() / "f2", context.account, "DOCS\\NOTE.TXT", "f2") != 0 ||
      mark_unsent_cache_file(-1, made, context.account, "Docs\\made.txt", "") != 0) {
    GTEST_SKIP() << "the cache's file system keeps no marks";
  }
  mount_again({});
  EXPECT_THAT(calls_but_lists(), ::testing::UnorderedElementsAre("replace f2 note.txt", "upload docs\\made.txt"));
  EXPECT_EQ(store->contents["f2"], "EDITED");
  EXPECT_THAT(listing_of("docs"), ::testing::UnorderedElementsAre(".", "..", "note.txt", "made.txt"));
}

// A new file lost to a crash before any record named it goes back to the path its cache file
// names. A deep path makes that mark longer than a page, which some file systems keep (tmpfs
// since Linux 6.6): where the cache's one keeps it, the file still comes back at its path.
TEST_F(UnsentAcrossDrives, ANewFileLostToACrashGoesBackToThePathItsCacheFileNames) {
  std::string deep = "docs";
  for (char letter = 'a'; letter < 'a' + 24; ++letter) deep += "\\" + std::string(200, letter);
  deep += "\\lost.txt";
  TempDir shared_memory_cache("/dev/shm");
  for (const auto& [path, cache] : {std::pair{std::string("docs\\lost.txt"), dir.path()},
                                    std::pair{deep, shared_memory_cache.path()}}) {
    SCOPED_TRACE(path.size());
    context.cache_dir = cache;
    const std::filesystem::path cache_file = cache / "new-0b7e5d0c-1111-4222-8333-944445555666";
    const platform::UniqueFd file(cache.empty() ? -1 : ::open(cache_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!mark_new_cache_file(file.get(), cache_file, context.account, path)) {
      std::cout << "[  SKIPPED ] the cache's file system keeps no mark of " << path.size() << " bytes\n";
      continue;
    }
    ASSERT_EQ(::write(file.get(), "lost", 4), 4);
    // Its folders are still in the cloud.
    for (auto cut = path.find('\\', 5); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
      store->rows.push_back({path.substr(0, cut), {"deep" + std::to_string(cut), 0, 0, true}});
    }
    mount_again({});
    EXPECT_THAT(calls_but_lists(), ElementsAre("upload " + path));
    EXPECT_EQ(store->contents[node(path)->id], "lost");
  }
}

// In the account's own cache folder a new file's mark leaves the account to the folder's name,
// and so stays small enough for ext4 to keep it in the inode (see mark_unsent_cache_file); the
// file still comes back to its own account's drive after a crash, and to no other's.
TEST_F(UnsentAcrossDrives, ANewFilesMarkInItsAccountsOwnFolderNamesNoAccountAndStillBringsItBack) {
  mount_as("carol", {});
  const std::filesystem::path cache_file = context.cache_dir / "new-0b7e5d0c-1111-4222-8333-944445555666";
  {
    const platform::UniqueFd file(::open(cache_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(mark_new_cache_file(file.get(), cache_file, context.account, "docs\\lost.txt"));
    ASSERT_EQ(::write(file.get(), "lost", 4), 4);
    std::string mark(256, '\0');
    const ssize_t length = ::fgetxattr(file.get(), "user.lumenhold.new", mark.data(), mark.size());
    mark.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    EXPECT_EQ(mark, R"({"path":"docs\\lost.txt"})");
  }
  mount_as("dave", {});
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  mount_as("carol", {});
  EXPECT_THAT(calls_but_lists(), ElementsAre("upload docs\\lost.txt"));
  EXPECT_EQ(store->contents[node("docs\\lost.txt")->id], "lost");
}

// A mark is the drive's word only for a path the drive could have made: one planted with a name
// the drive refuses everywhere else (a control character, an empty name, "..") shows nothing of
// it; the file's content is kept as a file no mark names.
TEST_F(UnsentAcrossDrives, AMarkWithAPathNoNameRuleAllowsNamesNothingOnTheDrive) {
  const std::vector<std::string> paths = {"docs\\bell\x07.txt", "esc\x1b[2J.txt", "docs\\..\\up.txt", "docs\\\\twice.txt"};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const std::string name = "new-0b7e5d0c-1111-4222-8333-94444555566" + std::to_string(i);
    const platform::UniqueFd file(::open((dir.path() / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(mark_new_cache_file(file.get(), dir.path() / name, context.account, paths[i]));
    ASSERT_EQ(::write(file.get(), "planted", 7), 7);
    mount_again({});
    EXPECT_FALSE(node(paths[i]));
    EXPECT_THAT(calls_but_lists(), ::testing::Contains("upload Recovered files\\" + name));
    const auto recovered = node("Recovered files\\" + name);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(store->contents[recovered->id], "planted");
  }
}

// Two accounts on one computer share the cache folder: each account's unsent changes go to
// its own Drive only.
TEST_F(UnsentAcrossDrives, AnotherAccountsChangesAreNeitherSentNorShownButKept) {
  carols_drive_keeps_two_changes();

  store->account_name = context.account = "dave";
  mount_again({});
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_FALSE(node("draft.txt"));
  EXPECT_THAT(listing_of(""), ::testing::UnorderedElementsAre("hello.txt", "docs", "empty"));
  // Dave's own change comes and goes; Carol's stay recorded.
  FileContext file = open("docs\\note.txt");
  ASSERT_EQ(write(file, 0, "NOTE"), STATUS_SUCCESS);
  EXPECT_EQ(recorded().size(), 3u);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(recorded().size(), 2u);

  store->rows.push_back({"carol.txt", {"f7", 5, 0, false}});
  store->account_name = context.account = "carol";
  mount_again({});
  EXPECT_THAT(calls_but_lists(), ::testing::UnorderedElementsAre("upload draft.txt", "replace f7 carol.txt"));
  EXPECT_EQ(store->contents["f7"], "CAROL");
  EXPECT_THAT(recorded(), IsEmpty());
}

// Each account keeps its cache in a folder of its own. What drives of every account kept in the
// shared folder before stays there for its owner until the owner's next drive takes it; a new
// file no record names belongs to no one and stays.
TEST_F(UnsentAcrossDrives, EachAccountHasItsOwnCacheAndTakesOnlyItsOwnFromTheSharedFolder) {
  const std::filesystem::path root = dir.path();
  const std::filesystem::path carols = root / "account.carol";
  const std::string nobodys = "new-0b7e5d0c-1111-4222-8333-944445555666";
  const std::string carols_lost = "new-0b7e5d0c-1111-4222-8333-944445555667";
  // Carol's drive of before kept its changes in the shared folder.
  carols_drive_keeps_two_changes();
  write_file(root / nobodys, "nobody's draft");
  // In Carol's own folder, a new file lost to a crash and a copy of the cloud's carol.txt.
  std::filesystem::create_directories(carols);
  write_file(carols / carols_lost, "carol's lost draft");
  write_file(carols / "f7", "the cloud's old copy");

  mount_as("dave", {});
  EXPECT_EQ(context.cache_dir, root / "account.dave");
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_THAT(listing_of(""), ::testing::UnorderedElementsAre("hello.txt", "docs", "empty"));
  EXPECT_EQ(recorded().size(), 2u);
  EXPECT_EQ(read_file(root / nobodys), "nobody's draft");
  EXPECT_EQ(read_file(carols / carols_lost), "carol's lost draft");

  store->rows.push_back({"carol.txt", {"f7", 5, 0, false}});
  mount_as("carol", {});
  EXPECT_EQ(context.cache_dir, carols);
  EXPECT_THAT(calls_but_lists(),
              ::testing::UnorderedElementsAre("upload draft.txt", "replace f7 carol.txt", "mkdir Recovered files",
                                              "upload Recovered files\\" + carols_lost));
  EXPECT_EQ(store->contents["f7"], "CAROL");
  EXPECT_EQ(store->contents[node("draft.txt")->id], "carol's draft");
  EXPECT_THAT(recorded(), IsEmpty());
  EXPECT_THAT(recorded_unsent_names(carols), IsEmpty());
  EXPECT_EQ(read_file(root / nobodys), "nobody's draft");
}

// A mount that ended while it moved the account's changes out of the shared folder is finished
// by the next one; a change of the same file that the own folder keeps already is never replaced.
TEST(TakeAccountUnsent, FinishesAnEndedMoveAndNeverReplacesAnotherChangeOfTheFile) {
  const auto entry = [](const std::string& name, const std::string& path) {
    return R"({"account":"carol","path":")" + path + R"(","id":")" + name + R"(","cache_name":")" + name + R"("})";
  };
  TempDir dir;
  const std::filesystem::path own = dir.path() / "account.carol";
  std::filesystem::create_directories(own);
  write_file(dir.path() / "f1", "moved at last");
  write_file(dir.path() / "f2", "older change");
  write_file(dir.path() / "unsent.json", "[" + entry("f1", "a.txt") + "," + entry("f2", "b.txt") + "]");
  // The own record took f1 before the mount ended; it keeps a later change of f2 of its own.
  write_file(own / "f1", "the cloud's copy");
  write_file(own / "f2", "newer change");
  write_file(own / "unsent.json", "[" + entry("f1", "a.txt") + "," + entry("f2", "b2.txt") + "]");
  take_account_unsent(dir.path(), own, "carol");
  EXPECT_EQ(read_file(own / "f1"), "moved at last");
  EXPECT_EQ(read_file(own / "f2"), "newer change");
  EXPECT_EQ(read_file(dir.path() / "f2"), "older change");
  EXPECT_EQ(recorded_unsent_names(dir.path()), (std::set<std::string, std::less<>>{"f2"}));
  EXPECT_EQ(recorded_unsent_names(own), (std::set<std::string, std::less<>>{"f1", "f2"}));
}

// The store tells the cloud's version of each file; the drive's tree has version v1 of both.
class CloudVersions : public CloudDriveTest {
 protected:
  CloudVersions() {
    for (TreeEntry& row : store->rows) {
      if (!row.node.is_dir) row.node.version = "v1";
    }
    context.tree = build_node_tables(store->rows);
    store->versions = {{"f1", {false, "v1", 13}}, {"f2", {false, "v1", 10}}};
  }
  void change_in_cloud(const std::string& id, const std::string& bytes, const std::string& version) {
    store->contents[id] = bytes;
    store->store_version(id, version, bytes.size());
  }
  void cache_as_fetched(const std::string& id, const std::string& bytes, const std::string& version) {
    write_file(dir.path() / id, bytes);
    mark_cache_version(dir.path() / id, RemoteVersion{false, version, bytes.size()});
  }
  NTSTATUS edit(const std::string& path, const std::string& bytes) {
    FileContext file = open(path);
    EXPECT_EQ(write(file, 0, bytes), STATUS_SUCCESS);
    return finish(file);
  }
};

TEST_F(CloudVersions, AFileChangedInTheCloudKeepsItsContentAndTheEditBecomesAConflictCopy) {
  cache_as_fetched("f1", "hello, world!", "v1");
  EXPECT_EQ(edit("hello.txt", "HELLO"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "replace f1 hello.txt", "version f1"));
  store->calls.clear();

  change_in_cloud("f1", "cloud's text!", "v7");  // the same length: only the version tells
  EXPECT_EQ(edit("hello.txt", "MINE!"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "upload hello (conflict copy).txt", "version new1"));
  EXPECT_EQ(store->contents["f1"], "cloud's text!");
  EXPECT_EQ(store->contents["new1"], "MINE!, world!");
  EXPECT_EQ(node("hello.txt")->id, "f1");
  EXPECT_EQ(node("hello (conflict copy).txt")->id, "new1");
  // The file shows the cloud's content again; the edit is in the copy.
  FileContext file = open("hello.txt");
  EXPECT_EQ(read(file), "cloud's text!");
  close(file);
  store->calls.clear();

  change_in_cloud("f1", "cloud's text again", "v8");
  EXPECT_EQ(edit("hello.txt", "AGAIN"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "upload hello (conflict copy 2).txt", "version new2"));
  EXPECT_EQ(store->contents["f1"], "cloud's text again");
  EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
}

// Another computer made a file larger or smaller after the listing and before the drive read
// it: the drive reads it as it is now, shows that size and version, and a save replaces the
// version it read, with no conflict copy.
TEST_F(CloudVersions, AFileChangedInTheCloudBeforeItsFirstReadIsReadAndSavedAsItIsNow) {
  struct Case {
    std::string path;
    std::string id;
    std::string changed;
  };
  const Case cases[] = {{"hello.txt", "f1", "hello, world, and more"}, {"docs\\note.txt", "f2", "note"}};
  for (const Case& file : cases) {
    SCOPED_TRACE(file.path);
    change_in_cloud(file.id, file.changed, "v9");
    FileContext handle = open(file.path);
    EXPECT_EQ(read(handle), file.changed);
    EXPECT_EQ(size_of(handle), file.changed.size());
    close(handle);
    EXPECT_EQ(node(file.path)->size, file.changed.size());
    EXPECT_EQ(node(file.path)->version, "v9");
    EXPECT_EQ(edit(file.path, "MINE"), STATUS_SUCCESS);
    EXPECT_EQ(store->contents[file.id], "MINE" + file.changed.substr(4));
  }
  EXPECT_FALSE(node("hello (conflict copy).txt"));
  EXPECT_FALSE(node("docs\\note (conflict copy).txt"));
}

TEST_F(CloudVersions, AChangeRecordedBeforeTheCloudChangedBecomesAConflictCopyAtTheNextMount) {
  store->failing = {"replace"};
  EXPECT_EQ(edit("docs\\note.txt", "MINE"), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_EQ(recorded_unsent_names(dir.path()).size(), 1u);

  // The drive ends without an unmount; the cloud's file changes; the next drive lists it anew.
  change_in_cloud("f2", "their note", "v9");
  context.items.clear();
  store->rows[2].node = CloudFsNode{"f2", 10, 0, false, "v9"};
  context.tree = build_node_tables(store->rows);
  store->failing.clear();
  store->calls.clear();
  restore_unsent(context);
  // Fetched to be compared first: the earlier drive may have sent it before it ended.
  EXPECT_THAT(calls_but_lists(),
              ElementsAre("version f2", "fetch f2", "upload docs\\note (conflict copy).txt", "version new1"));
  EXPECT_EQ(store->contents["f2"], "their note");
  EXPECT_EQ(store->contents["new1"], "MINE bytes");
}

// The cloud dates a file anew when the drive renames it: that is no change of its content.
TEST_F(CloudVersions, AFileRenamedThroughTheDriveIsNoConflictAtItsNextWriteBack) {
  cache_as_fetched("f1", "hello, world!", "v1");
  EXPECT_EQ(rename("hello.txt", "docs\\greeting.txt"), STATUS_SUCCESS);
  store->calls.clear();
  EXPECT_EQ(edit("docs\\greeting.txt", "HELLO"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "replace f1 greeting.txt", "version f1"));
  EXPECT_EQ(store->contents["f1"], "HELLO, world!");
}

// The reply to a rename or a move tells the file's new date, so the drive asks nothing more; a
// change of letter case alone sends nothing and keeps the version.
// The cloud dates a renamed file anew. A rename of a file whose content the drive holds asks
// first whether the cloud still has that content: then the new date is that content's, and the
// next write-back is no conflict.
TEST_F(CloudVersions, ARenameOfTheCloudsContentIsNoConflictAfterwards) {
  store->versions_in_replies = true;
  cache_as_fetched("f1", "hello, world!", "v1");
  EXPECT_EQ(rename("hello.txt", "docs\\greeting.txt"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "move f1 [docs]", "rename f1 greeting.txt"));
  store->calls.clear();
  EXPECT_EQ(rename("docs\\greeting.txt", "docs\\GREETING.txt"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", "rename f1 GREETING.txt"));
  store->calls.clear();
  EXPECT_EQ(edit("docs\\GREETING.txt", "HELLO"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f1", StartsWith("replace f1 ")));
  EXPECT_EQ(store->contents["f1"], "HELLO, world!");
}

// Another computer changed the file (to the same length) after the drive read it: the rename
// carries the version the drive's content was made from, so the edit after it is a conflict
// copy and the cloud's content stays, as without the rename.
TEST_F(CloudVersions, ARenameAfterAChangeElsewhereKeepsItAChange) {
  for (const bool versions_in_replies : {true, false}) {
    SCOPED_TRACE(versions_in_replies);
    store->versions_in_replies = versions_in_replies;
    const std::string name = versions_in_replies ? "hello.txt" : "docs\\note.txt";
    const std::string id = versions_in_replies ? "f1" : "f2";
    FileContext reader = open(name);
    const std::string before = read(reader);
    close(reader);
    const std::string theirs(before.size(), 'T');
    change_in_cloud(id, theirs, "v-theirs");
    const std::string renamed = versions_in_replies ? "greeting.txt" : "docs\\renamed.txt";
    EXPECT_EQ(rename(name, renamed), STATUS_SUCCESS);
    EXPECT_EQ(edit(renamed, "howdy"), STATUS_SUCCESS);
    EXPECT_EQ(store->contents[id], theirs);
    EXPECT_EQ(node(renamed)->id, id);
    const std::string copy = versions_in_replies ? "greeting (conflict copy).txt" : "docs\\renamed (conflict copy).txt";
    ASSERT_TRUE(node(copy));
    EXPECT_EQ(store->contents[node(copy)->id], "howdy" + before.substr(5));
  }
}

// Another computer's change of a file the drive has not read, made before a rename on the drive
// or while the rename's request is on its way, stays a change though the rename dates the file
// anew: the whole rewrite after the rename goes up as a conflict copy, and the cloud keeps the
// other computer's bytes. Without such a change the rewrite replaces the file.
TEST_F(CloudVersions, ARenameNeverHidesAChangeElsewhereFromTheNextWriteBack) {
  enum class Elsewhere { none, before_rename, during_rename };
  struct Case {
    Elsewhere change;
    bool kept_told;     // the store tells the newest content the cloud keeps of a file
    bool replies_tell;  // a rename's reply names the file's new version
    bool cut;           // emptied by a size change (truncate), else overwritten (O_TRUNC)
  };
  const std::vector<Case> cases{
      {Elsewhere::before_rename, false, true, false},
      {Elsewhere::before_rename, false, false, true},
      {Elsewhere::before_rename, true, true, true},
      {Elsewhere::during_rename, true, true, false},
      {Elsewhere::during_rename, true, false, true},
      {Elsewhere::none, false, true, false},
      {Elsewhere::none, true, false, true},
  };
  const std::string ours = "cloud's text";
  const std::string theirs = "THEIR TEXT!!";  // the same length: only the version tells
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const Case& c = cases[at];
    SCOPED_TRACE(at);
    const std::string id = "c" + std::to_string(at);
    const std::string name = "case" + std::to_string(at);
    store->contents[id] = ours;
    store->versions[id] = RemoteVersion{false, "v1", ours.size()};
    if (c.kept_told) store->versions[id].newest_kept = "";
    insert_node(context.tree, name + ".txt", CloudFsNode{id, ours.size(), 0, false, "v1"});
    store->versions_in_replies = c.replies_tell;
    if (c.change == Elsewhere::before_rename) change_in_cloud(id, theirs, "v-theirs");
    store->on_call = [&](const std::string& call) {
      if (c.change == Elsewhere::during_rename && call.starts_with("rename " + id)) {
        change_in_cloud(id, theirs, "v-theirs");
      }
    };
    EXPECT_EQ(rename(name + ".txt", name + "-renamed.txt"), STATUS_SUCCESS);
    store->on_call = nullptr;

    FileContext file = open(name + "-renamed.txt");
    FileInfo info;
    EXPECT_EQ(c.cut ? cb().SetFileSize(&fs, file, 0, false, &info) : cb().OverwriteEx(&fs, file, 0, false, 0, &info),
              STATUS_SUCCESS);
    EXPECT_EQ(write(file, 0, "CCCC"), STATUS_SUCCESS);
    EXPECT_EQ(finish(file), STATUS_SUCCESS);
    EXPECT_EQ(node(name + "-renamed.txt")->id, id);
    const auto copy = node(name + "-renamed (conflict copy).txt");
    if (c.change == Elsewhere::none) {
      EXPECT_EQ(store->contents[id], "CCCC");
      EXPECT_FALSE(copy);
    } else {
      EXPECT_EQ(store->contents[id], theirs);
      EXPECT_EQ(copy ? store->contents[copy->id] : "<no conflict copy>", "CCCC");
    }
  }
}

// A write through another open may land while a send is under way, after the cache file was
// measured: the cloud then holds the longer content. The next write-back of the file must take
// that for the drive's own send, not for a change in the cloud (which would move the edit into a
// conflict copy and show the file as the cloud has it), whether the reply named the version or
// the drive asked for it.
// The cloud took the edit but the reply was lost: the next try finds the cloud's file holding
// exactly this content, and neither replaces it again nor makes a conflict copy of it.
TEST_F(CloudVersions, AnEditWhoseReplyWasLostIsNoConflictAtTheNextTry) {
  cache_as_fetched("f2", "note bytes", "v1");
  store->lose_next_reply = true;
  EXPECT_EQ(edit("docs\\note.txt", "NOTE"), STATUS_UNEXPECTED_IO_ERROR);
  EXPECT_EQ(write_back_everything(context), 0);
  EXPECT_THAT(calls_but_lists(), ElementsAre("version f2", "replace f2 note.txt", "version f2", "fetch f2"));
  EXPECT_EQ(store->contents["f2"], "NOTE bytes");
  EXPECT_FALSE(node("docs\\note (conflict copy).txt"));
  EXPECT_EQ(node("docs\\note.txt")->version, store->versions["f2"].version);
}

TEST_F(CloudVersions, AWriteLandingDuringASendIsNoConflictAtTheNextWriteBack) {
  struct Case {
    std::string path, id, fetched, final;
    bool told;
  };
  for (const Case& c : {Case{"hello.txt", "f1", "hello, world!", "ABllo, world!+more", false},
                        Case{"docs\\note.txt", "f2", "note bytes", "ABte bytes+more", true}}) {
    SCOPED_TRACE(c.path);
    cache_as_fetched(c.id, c.fetched, "v1");
    store->versions_in_replies = c.told;
    FileContext writer = open(c.path);
    FileContext other = open(c.path);
    ASSERT_EQ(write(writer, 0, "AB"), STATUS_SUCCESS);
    ASSERT_EQ(write(other, 0, "AB"), STATUS_SUCCESS);
    bool landed = false;
    store->as_send_begins = [&] {
      if (!std::exchange(landed, true)) {
        EXPECT_EQ(write(other, c.fetched.size(), "+more"), STATUS_SUCCESS);
      }
    };
    EXPECT_EQ(finish(writer), STATUS_SUCCESS);
    EXPECT_EQ(store->contents[c.id], c.final);
    store->calls.clear();
    EXPECT_EQ(finish(other), STATUS_SUCCESS);
    store->as_send_begins = nullptr;
    EXPECT_THAT(calls_but_lists(), Not(Contains(StartsWith("upload"))));
    EXPECT_EQ(store->contents[c.id], c.final);
    EXPECT_EQ(node(c.path)->id, c.id);
    FileContext reader = open(c.path);
    EXPECT_EQ(read(reader), c.final);
    close(reader);
  }
  EXPECT_EQ(store->contents.size(), 2u);
}

// A cache file of the listed length is the cloud's content only when it is of the listed
// version too: fetched before the cloud changed, it would be served stale and then written back.
TEST_F(CloudVersions, ACacheFileOfAnOlderVersionIsFetchedAgain) {
  cache_as_fetched("f1", "hello, world!", "v0");
  store->contents["f1"] = "HELLO, WORLD!";
  FileContext file = open("hello.txt");
  EXPECT_EQ(read(file), "HELLO, WORLD!");
  close(file);
  file = open("hello.txt");
  EXPECT_EQ(read(file), "HELLO, WORLD!");
  close(file);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1"));
}

// The cloud no longer has the file: the content goes up as a new file at its path, once.
TEST_F(CloudVersions, AFileDeletedInTheCloudIsUploadedAgainAtItsPath) {
  store->versions.erase("f2");
  EXPECT_EQ(edit("docs\\note.txt", "NOTE"), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f2", "version f2", "upload docs\\note.txt", "version new1"));
  EXPECT_EQ(store->contents["new1"], "NOTE bytes");
  EXPECT_EQ(node("docs\\note.txt")->id, "new1");
  EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
}

// A cloud version the drive cannot compare is never taken for the one it saw: where the store
// tells no versions, or the look fails, or the drive saw none of the file, nothing deletes or
// replaces docs\note.txt. An rm fails; a rename over it lands beside it as its conflict copy, or
// fails with nothing moved when the cloud could not be asked; an overwrite goes up as a conflict copy.
struct UnknownVersionCase {
  std::string name;
  enum class Act { rm, rename_over, edit } act;
  enum class Look { untold, fails, saw_none } look;
  NTSTATUS status;
  std::string copy_id;  // the item the drive shows as docs\note (conflict copy).txt, if any
};

void PrintTo(const UnknownVersionCase& c, std::ostream* out) { *out << c.name; }

class UnknownVersion : public CloudDriveTest, public ::testing::WithParamInterface<UnknownVersionCase> {};

TEST_P(UnknownVersion, LeavesTheCloudsFile) {
  using Act = UnknownVersionCase::Act;
  using Look = UnknownVersionCase::Look;
  const UnknownVersionCase& c = GetParam();
  if (c.look != Look::untold) tell_versions();
  if (c.look == Look::fails) store->failing = {"version"};
  if (c.look == Look::saw_none) set_node_version(context.tree, "docs\\note.txt", "f2", "");
  NTSTATUS status = STATUS_SUCCESS;
  if (c.act == Act::rm) {
    status = remove("docs\\note.txt");
  } else if (c.act == Act::rename_over) {
    status = rename("hello.txt", "docs\\note.txt");
  } else {
    // Cut to nothing at its open, the file is never fetched, so nothing tells its version then.
    FileContext file = open("docs\\note.txt");
    FileInfo info;
    EXPECT_EQ(cb().OverwriteEx(&fs, file, 0, false, 0, &info), STATUS_SUCCESS);
    EXPECT_EQ(write(file, 0, "MINE"), STATUS_SUCCESS);
    status = finish(file);
  }
  EXPECT_EQ(status, c.status);
  EXPECT_THAT(store->calls, Not(Contains(::testing::StartsWith("delete"))));
  EXPECT_THAT(store->calls, Not(Contains(::testing::StartsWith("replace"))));
  EXPECT_EQ(store->contents["f2"], "note bytes");
  EXPECT_EQ(node("docs\\note.txt").value_or(CloudFsNode{}).id, "f2");
  const auto copy = node("docs\\note (conflict copy).txt");
  EXPECT_EQ(copy ? copy->id : "", c.copy_id);
  if (c.act == Act::rename_over) {
    EXPECT_EQ(node("hello.txt").has_value(), !nt_success(c.status));
  }
}

INSTANTIATE_TEST_SUITE_P(
    WriteBack, UnknownVersion,
    ::testing::Values(
        UnknownVersionCase{"RmWhereTheStoreTellsNone", UnknownVersionCase::Act::rm, UnknownVersionCase::Look::untold,
                           STATUS_UNEXPECTED_IO_ERROR, ""},
        UnknownVersionCase{"RmWhoseLookFails", UnknownVersionCase::Act::rm, UnknownVersionCase::Look::fails,
                           STATUS_UNEXPECTED_IO_ERROR, ""},
        UnknownVersionCase{"RmOfAFileTheDriveSawNoVersionOf", UnknownVersionCase::Act::rm,
                           UnknownVersionCase::Look::saw_none, STATUS_UNEXPECTED_IO_ERROR, ""},
        UnknownVersionCase{"RenameOverWhereTheStoreTellsNone", UnknownVersionCase::Act::rename_over,
                           UnknownVersionCase::Look::untold, STATUS_SUCCESS, "f1"},
        UnknownVersionCase{"RenameOverWhoseLookFails", UnknownVersionCase::Act::rename_over,
                           UnknownVersionCase::Look::fails, STATUS_UNEXPECTED_IO_ERROR, ""},
        UnknownVersionCase{"OverwriteOfAFileTheDriveSawNoVersionOf", UnknownVersionCase::Act::edit,
                           UnknownVersionCase::Look::saw_none, STATUS_SUCCESS, "new1"}),
    [](const ::testing::TestParamInfo<UnknownVersionCase>& named) { return named.param.name; });

TEST_F(WriteBack, ARenameOverAFileRemovesTheReplacedFilesCacheFile) {
  tell_versions();
  write_file(dir.path() / "f1", "hello, world!");
  FileContext file = create("draft.txt");
  ASSERT_EQ(write(file, 0, "draft"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(rename("draft.txt", "hello.txt"), STATUS_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "f1"));
  EXPECT_EQ(read_file(dir.path() / "new1"), "draft");
}

}  // namespace
}  // namespace lumen::testing
