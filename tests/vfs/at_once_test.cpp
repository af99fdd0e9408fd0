// The cloud drive when two things happen at once: each test stops one of them at the moment
// the other must come in, and checks that no change is lost or sent twice.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <utility>

#include "src/vfs/cache.hpp"
#include "src/vfs/cloud_fs_callbacks.hpp"
#include "src/vfs/open_files.hpp"
#include "src/vfs/unsent_record.hpp"
#include "vfs/cloud_drive_fixture.hpp"

namespace lumen::testing {
namespace {

using namespace drivehost;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

using AtOnce = CloudDriveTest;

// Long enough for a step that is free to go on to have gone on; a step that must wait cannot
// end in it, however long it is.
constexpr auto kMoment = std::chrono::milliseconds(300);

TEST_F(AtOnce, AnEditOpenedWhileTheCacheIsClearedReachesTheCloud) {
  FileContext reader = open("hello.txt");
  ASSERT_EQ(read(reader), "hello, world!");
  close(reader);
  std::future<NTSTATUS> edit;
  std::promise<void> written;
  std::promise<void> cleared;
  const auto freed = evict_cache(dir.path(), {}, [&](const std::string& name) {
    if (name != "f1") return;
    // Between the check that the file is free and its deletion, a program opens and edits it,
    // and closes it once the cache is cleared.
    edit = std::async(std::launch::async, [&, done = cleared.get_future()] {
      FileContext file = open("hello.txt");
      const NTSTATUS wrote = write(file, 0, "HELLO");
      written.set_value();
      done.wait();
      const NTSTATUS closed = finish(file);
      return nt_success(wrote) ? closed : wrote;
    });
    written.get_future().wait_for(kMoment);
  });
  cleared.set_value();
  EXPECT_EQ(freed, 13u);
  ASSERT_EQ(edit.get(), STATUS_SUCCESS);
  EXPECT_EQ(store->contents["f1"], "HELLO, world!");
  FileContext again = open("hello.txt");
  EXPECT_EQ(read(again), "HELLO, world!");
  close(again);
}

// The replaced file's cache file and its new-file mark go with it, so no later mount sends it.
TEST_F(AtOnce, ARenameOverAnUnsentNewFileLeavesNothingOfItForTheNextMount) {
  store->failing = {"upload"};
  FileContext old_a = create("a.txt");
  const auto old_cache = handle_of(old_a).item->cache_path;
  ASSERT_EQ(write(old_a, 0, "old a"), STATUS_SUCCESS);
  EXPECT_EQ(finish(old_a), STATUS_UNEXPECTED_IO_ERROR);
  store->failing.clear();
  FileContext b = create("b.txt");
  ASSERT_EQ(write(b, 0, "b text"), STATUS_SUCCESS);
  ASSERT_EQ(cb().Rename(&fs, b, name_of("b.txt"), name_of("a.txt"), true), STATUS_SUCCESS);
  EXPECT_EQ(finish(b), STATUS_SUCCESS);
  EXPECT_FALSE(std::filesystem::exists(old_cache));

  context.items.clear();
  store->calls.clear();
  restore_unsent(context);
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_THAT(listing_of(""), UnorderedElementsAre("hello.txt", "docs", "empty", "a.txt"));
}

// A rename over a new file whose first send is under way waits for it, and then deletes what it
// sent: the cloud ends with one file of that name, the renamed one.
TEST_F(AtOnce, ARenameOverAFileBeingSentLeavesOneFileInTheCloud) {
  tell_versions();
  FileContext a = create("a.txt");
  ASSERT_EQ(write(a, 0, "a text"), STATUS_SUCCESS);
  FileContext b = create("b.txt");
  ASSERT_EQ(write(b, 0, "b text"), STATUS_SUCCESS);
  std::promise<void> sending;
  std::promise<void> renamed;
  auto renamed_done = renamed.get_future().share();
  bool first_send = true;
  store->as_send_begins = [&] {
    if (!std::exchange(first_send, false)) return;
    sending.set_value();
    renamed_done.wait_for(kMoment);
  };
  auto send_b = std::async(std::launch::async, [&] { return finish(b); });
  sending.get_future().wait();
  EXPECT_EQ(cb().Rename(&fs, a, name_of("a.txt"), name_of("b.txt"), true), STATUS_SUCCESS);
  renamed.set_value();
  EXPECT_EQ(send_b.get(), STATUS_SUCCESS);
  EXPECT_EQ(finish(a), STATUS_SUCCESS);
  EXPECT_THAT(store->calls, ElementsAre("upload b.txt", "version new1", "version new1", "delete new1", "upload b.txt",
                                        "version new2"));
  EXPECT_EQ(node("b.txt")->id, "new2");
  EXPECT_EQ(store->contents["new2"], "a text");
}

// The send names the folder by the id the tree shows, not by a path the cloud would resolve
// (and make again) as it stands when the request arrives.
TEST_F(AtOnce, ANewFileGoesIntoItsFolderByIdAfterTheFolderMoved) {
  FileContext file = create("docs\\new.txt");
  ASSERT_EQ(write(file, 0, "new"), STATUS_SUCCESS);
  EXPECT_EQ(rename("docs", "empty\\papers"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_THAT(store->calls, ElementsAre("move d1 [empty]", "rename d1 papers", "upload empty\\papers\\new.txt"));
  EXPECT_THAT(store->into, ElementsAre("d2", "d1"));
}

// A kept change being tried again holds up neither the reads of the file nor their closes,
// which do not line up tries of their own: a quit would wait for each.
TEST_F(AtOnce, ReadsOfAFileWhoseKeptChangeIsBeingSentNeitherWaitNorTryAgain) {
  store->failing = {"replace"};
  FileContext file = open("hello.txt");
  ASSERT_EQ(write(file, 0, "HELLO"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
  context.items.at("hello.txt")->send_failed_at -= kKeptChangePause;
  store->failing.clear();
  std::promise<void> sending;
  std::promise<void> go_on;
  bool first_send = true;
  store->as_send_begins = [&, until = go_on.get_future().share()] {
    if (!std::exchange(first_send, false)) return;
    sending.set_value();
    until.wait();
  };
  auto tried_again = std::async(std::launch::async, [&] { return finish(open("hello.txt")); });
  sending.get_future().wait();
  auto reader = std::async(std::launch::async, [&] {
    FileContext again = open("hello.txt");
    std::string text = read(again);
    return finish(again) == STATUS_SUCCESS ? text : "<close failed>";
  });
  const bool read_at_once = reader.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  go_on.set_value();
  EXPECT_TRUE(read_at_once);
  EXPECT_EQ(reader.get(), "HELLO, world!");
  EXPECT_EQ(tried_again.get(), STATUS_SUCCESS);
  EXPECT_THAT(calls_but_lists(), ElementsAre("fetch f1", "replace f1 hello.txt", "replace f1 hello.txt"));
}

// Someone else's file of the same name, made in the cloud since the mount, stays; the new file
// goes up beside it as a conflict copy.
TEST_F(AtOnce, ANewFileUnderANameTheCloudGotSinceTheMountKeepsBoth) {
  store->files_in_folders[{"d1", "new.txt"}] = CloudFile{"c9", {false, "v-c9", 5}};
  store->contents["c9"] = "cloud";
  FileContext file = create("docs\\new.txt");
  ASSERT_EQ(write(file, 0, "mine"), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_THAT(store->finds, ElementsAre("d1/new.txt"));
  EXPECT_THAT(calls_but_lists(), ElementsAre("upload docs\\new (conflict copy).txt"));
  EXPECT_EQ(node("docs\\new.txt").value_or(CloudFsNode{}).id, "c9");
  EXPECT_EQ(node("docs\\new.txt").value_or(CloudFsNode{}).size, 5u);
  EXPECT_EQ(store->contents[node("docs\\new (conflict copy).txt").value_or(CloudFsNode{}).id], "mine");
  // A folder the drive made itself is not looked in.
  EXPECT_EQ(finish(create("made", true)), STATUS_SUCCESS);
  FileContext inside = create("made\\x.txt");
  ASSERT_EQ(write(inside, 0, "x"), STATUS_SUCCESS);
  EXPECT_EQ(finish(inside), STATUS_SUCCESS);
  EXPECT_THAT(store->finds, ElementsAre("d1/new.txt"));
}

// An upload the cloud took but whose reply was lost is found at the next try and not sent
// again; a file of the same name and size but other bytes is not taken for it.
TEST_F(AtOnce, AnUploadWhoseReplyWasLostIsFoundAtTheNextTry) {
  for (const bool changed_meanwhile : {false, true}) {
    SCOPED_TRACE(changed_meanwhile);
    const std::string path = changed_meanwhile ? "docs\\b.txt" : "docs\\a.txt";
    store->lose_next_reply = true;
    store->calls.clear();
    FileContext file = create(path);
    ASSERT_EQ(write(file, 0, "mine"), STATUS_SUCCESS);
    EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
    const std::string sent = store->files_in_folders.at({"d1", path.substr(5)}).id;
    if (changed_meanwhile) store->contents[sent] = "MINE";
    EXPECT_EQ(write_back_everything(context), 0);
    const auto shown = node(path).value_or(CloudFsNode{});
    if (changed_meanwhile) {
      EXPECT_EQ(shown.id, sent);
      EXPECT_THAT(calls_but_lists(), ElementsAre("upload " + path, "fetch " + sent, "upload docs\\b (conflict copy).txt"));
    } else {
      EXPECT_EQ(shown.id, sent);
      EXPECT_THAT(calls_but_lists(), ElementsAre("upload " + path, "fetch " + sent));
    }
    EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
    context.unmount_written_back = false;
  }
}

// A quit waits for one try of a service out of reach, not one per change; a service that
// refuses one change is still asked to take the others.
TEST_F(AtOnce, AtUnmountAServiceOutOfReachIsTriedOnceNotOncePerChange) {
  for (const auto& [failure, tries] : {std::pair{"network", 1}, std::pair{"server", 3}}) {
    SCOPED_TRACE(failure);
    store->failing = {"replace", "upload"};
    store->failure = failure;
    for (const std::string path : {"hello.txt", "docs\\note.txt"}) {
      FileContext file = open(path);
      ASSERT_EQ(write(file, 0, "X"), STATUS_SUCCESS);
      EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
    }
    FileContext made = create(std::string(failure) + ".txt");
    ASSERT_EQ(write(made, 0, "made"), STATUS_SUCCESS);
    EXPECT_EQ(finish(made), STATUS_UNEXPECTED_IO_ERROR);
    store->calls.clear();
    EXPECT_EQ(write_back_everything(context), 3);
    EXPECT_EQ(calls_but_lists().size(), static_cast<std::size_t>(tries));
    EXPECT_EQ(recorded_unsent_names(dir.path()).size(), 3u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
    context.items.clear();
    context.unmount_written_back = false;
  }
}

// The folder is renamed while the new file's upload is on its way: the upload still goes into
// that folder by its id, and the file shows at the folder's new place with the id it got.
TEST_F(AtOnce, AFolderRenamedWhileANewFileInItIsSentKeepsTheFile) {
  FileContext file = create("docs\\new.txt");
  ASSERT_EQ(write(file, 0, "new"), STATUS_SUCCESS);
  bool renamed = false;
  store->on_call = [&](const std::string& call) {
    if (call != "upload docs\\new.txt" || std::exchange(renamed, true)) return;
    EXPECT_EQ(rename("docs", "papers"), STATUS_SUCCESS);
  };
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_TRUE(renamed);
  EXPECT_THAT(store->into, ElementsAre("d1"));
  // The rename is told first: the upload's call is noted once its request is under way.
  EXPECT_THAT(calls_but_lists(), ElementsAre("rename d1 papers", "upload docs\\new.txt"));
  EXPECT_EQ(node("papers\\new.txt").value_or(CloudFsNode{}).id, "new1");
  EXPECT_FALSE(node("docs\\new.txt"));
  EXPECT_FALSE(node("docs"));
}

// Two programs write the same file at once, and one's write lands while the other's close sends
// the content: that send fails, as the content changed under it. The close still succeeds once
// the cloud holds its bytes, or what replaced them; the other close sends what is there then.
TEST_F(AtOnce, ACloseWhoseContentChangedUnderItsSendSucceedsOnceTheCloudHasIt) {
  struct Case {
    const char* what;
    std::string path;
    bool is_new;
    std::string written;       // by the closing open, at 0 (appended, for a new file)
    std::string landing;       // by the other open at the end while the send runs; none: a cut to 0
    std::string sent;          // what the cloud holds after the first close
  };
  const std::string block(4096, 'w');
  const std::vector<Case> cases{
      {"two appenders", "hello.txt", false, "HELLO", "line\n", "HELLO, world!line\n"},
      {"a one-byte writer beside a writer", "docs\\note.txt", false, "N", block, "Note bytes" + block},
      {"two appenders of a new file", "log.txt", true, "one\n", "two\n", "one\ntwo\n"},
      {"a cut by the other", "hello.txt", false, "HELLO", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileContext closing = c.is_new ? create(c.path) : open(c.path);
    FileContext other = open(c.path);
    ASSERT_EQ(write(closing, 0, c.written), STATUS_SUCCESS);
    bool landed = false;
    store->while_sent = [&] {
      if (std::exchange(landed, true)) return;
      if (c.landing.empty()) {
        FileInfo info;
        EXPECT_EQ(cb().SetFileSize(&fs, other, 0, false, &info), STATUS_SUCCESS);
      } else {
        EXPECT_EQ(write(other, 0, c.landing, true), STATUS_SUCCESS);
      }
    };
    EXPECT_EQ(finish(closing), STATUS_SUCCESS);
    const std::string id = node(c.path)->id;
    EXPECT_EQ(store->contents[id], c.sent);
    EXPECT_EQ(finish(other), STATUS_SUCCESS);
    store->while_sent = nullptr;
    EXPECT_EQ(store->contents[id], c.sent);
    EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
    EXPECT_THAT(calls_but_lists(), Not(Contains(HasSubstr("(conflict copy)"))));
  }
}

// touch -d on a new file: created, closed (its send runs after close(2) has returned) and given
// a time by name. The time stays, set before the send or while it runs.
TEST_F(AtOnce, ATimeSetOnANewFileAsItIsSentStays) {
  constexpr std::uint64_t kSetTime = 132'000'000'000'000'000ULL;  // 2019
  const auto set_time = [&](const std::string& path) {
    FileContext by_name = open(path);
    FileInfo info;
    EXPECT_EQ(cb().SetBasicInfo(&fs, by_name, 0, 0, 0, kSetTime, 0, &info), STATUS_SUCCESS);
    EXPECT_EQ(info.LastWriteTime, kSetTime);
    close(by_name);
  };
  const auto shown_time = [&](const std::string& path) {
    FileContext file = open(path);
    FileInfo info;
    cb().GetFileInfo(&fs, file, &info);
    close(file);
    return info.LastWriteTime;
  };
  for (const bool while_sent : {false, true}) {
    SCOPED_TRACE(while_sent ? "set while it is sent" : "set before it is sent");
    const std::string path = while_sent ? "b.txt" : "a.txt";
    FileContext created = create(path);
    if (while_sent) {
      store->as_send_begins = [&] { set_time(path); };
    } else {
      set_time(path);
      EXPECT_EQ(shown_time(path), kSetTime);
    }
    EXPECT_EQ(finish(created), STATUS_SUCCESS);
    store->as_send_begins = nullptr;
    EXPECT_EQ(shown_time(path), kSetTime);
  }
}

// What cannot be kept for the next mount is not taken: the write fails before it changes the
// cache file. Taken, the change is named on the disk before the write is answered.
TEST_F(AtOnce, AChangeThatCannotBeRecordedFailsTheWrite) {
  FileContext file = open("hello.txt");
  ASSERT_EQ(read(file), "hello, world!");
  const std::string account = context.account;
  context.account = std::string(70'000, 'a');  // a mark no file system takes
  // nor a record: no file replaces a folder
  std::filesystem::create_directory(dir.path() / "unsent.json");
  EXPECT_NE(write(file, 0, "HELLO"), STATUS_SUCCESS);
  EXPECT_EQ(read(file), "hello, world!");
  std::filesystem::remove(dir.path() / "unsent.json");
  EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
  context.account = account;
  ASSERT_EQ(write(file, 0, "HELLO"), STATUS_SUCCESS);
  EXPECT_EQ(recorded_unsent_names(dir.path()), (std::set<std::string, std::less<>>{"f1"}));
  FileInfo info;
  EXPECT_EQ(cb().Flush(&fs, file, &info), STATUS_SUCCESS);
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(store->contents["f1"], "HELLO, world!");
  EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
}

// A new file's upload reached the cloud but its reply was lost: a deletion or a rename of it
// looks first and acts on the file the cloud has, so the cloud neither keeps a deleted file nor
// ends with both names.
TEST_F(AtOnce, ADeletionOrRenameAfterALostUploadReplyActsOnTheCloudsFile) {
  tell_versions();
  for (const bool deleted : {true, false}) {
    SCOPED_TRACE(deleted);
    const std::string path = deleted ? "docs\\gone.txt" : "docs\\old.txt";
    store->lose_next_reply = true;
    FileContext file = create(path);
    ASSERT_EQ(write(file, 0, "mine"), STATUS_SUCCESS);
    EXPECT_EQ(finish(file), STATUS_UNEXPECTED_IO_ERROR);
    const std::string sent = store->files_in_folders.at({"d1", path.substr(5)}).id;
    store->calls.clear();
    if (deleted) {
      EXPECT_EQ(remove(path), STATUS_SUCCESS);
      EXPECT_THAT(calls_but_lists(), ElementsAre("fetch " + sent, "version " + sent, "delete " + sent));
    } else {
      EXPECT_EQ(rename(path, "docs\\new.txt"), STATUS_SUCCESS);
      EXPECT_THAT(calls_but_lists(), ElementsAre("fetch " + sent, "version " + sent, "rename " + sent + " new.txt",
                                                 "version " + sent));
      EXPECT_EQ(node("docs\\new.txt").value_or(CloudFsNode{}).id, sent);
    }
    // Nothing is left to send, which would put the file up again.
    store->calls.clear();
    EXPECT_EQ(write_back_everything(context), 0);
    EXPECT_THAT(calls_but_lists(), IsEmpty());
    EXPECT_THAT(recorded_unsent_names(dir.path()), IsEmpty());
    context.unmount_written_back = false;
  }
}

// A sent new file's cache file cannot take its id's name (something else has it): it keeps the
// mark of its change while it is in use, so a mount after a crash finds the file it names in the
// cloud, and once let go it leaves nothing a later mount would put up again.
TEST_F(AtOnce, ASentNewFileWhoseCacheFileCannotTakeItsIdsNameIsNotSentAgain) {
  std::filesystem::create_directory(dir.path() / "new1");
  FileContext file = create("docs\\a.txt");
  ASSERT_EQ(write(file, 0, "sent once"), STATUS_SUCCESS);
  FileContext reader = open("docs\\a.txt");
  EXPECT_EQ(finish(file), STATUS_SUCCESS);
  EXPECT_EQ(recorded_unsent_names(dir.path()).size(), 1u);
  EXPECT_EQ(read(reader), "sent once");
  close(reader);
  context.items.clear();
  store->calls.clear();
  restore_unsent(context);
  EXPECT_THAT(calls_but_lists(), IsEmpty());
  EXPECT_FALSE(node("Recovered files"));
}

// An open of a file whose cache name a cache command holds waits for that name alone: the
// requests of other files answer meanwhile.
TEST_F(AtOnce, AnOpenWaitingForANameTheCacheCommandHoldsHoldsUpNoOtherFile) {
  FileContext reader = open("hello.txt");
  ASSERT_EQ(read(reader), "hello, world!");
  close(reader);
  const auto open_and_read = [&](const std::string& path) {
    return std::async(std::launch::async, [this, path] {
      FileContext file = open(path);
      std::string text = read(file);
      close(file);
      return text;
    });
  };
  std::future<std::string> waiting;
  std::future<std::string> other;
  bool other_answered = false;
  evict_cache(dir.path(), {}, [&](const std::string& name) {
    if (name != "f1") return;
    waiting = open_and_read("hello.txt");
    EXPECT_EQ(waiting.wait_for(kMoment), std::future_status::timeout);
    other = open_and_read("docs\\note.txt");
    other_answered = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  });
  EXPECT_TRUE(other_answered);
  EXPECT_EQ(other.get(), "note bytes");
  EXPECT_EQ(waiting.get(), "hello, world!");
}

}  // namespace
}  // namespace lumen::testing
