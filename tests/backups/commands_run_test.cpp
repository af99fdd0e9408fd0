/*
 * Tests the backup commands add_backup_source, run_backups, set_backup_paused and
 * list_backup_sources end to end against the test service, watching the runs they start through
 * the "backup-status" events an EventRecorder catches. Each test gets a fresh account and a
 * temporary home, and the shared BackupState is handed to the app before any command runs. Runs
 * end in the background, so tests wait for a count of ended runs rather than for a command's
 * return. What each run asked of the service is read back from the service's request log, filtered
 * by the account's token. Injected faults slow chosen requests so that runs overlap at a known
 * point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "src/backups/backups_file.hpp"
#include "src/backups/commands.hpp"
#include "src/host/states.hpp"
#include "support/event_recorder.hpp"
#include "support/host_env.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using testing::RecordedEvent;

// Fixture holding one account, one shared BackupState and the recorder whose app the commands run
// in.
class BackupRunCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    account_ = testing::create_account();
    // The state is given to the app before any test adds a source, so the runs a command starts
    // share the store the test later lists.
    events_.app().manage(state_);
  }
  // Ids of the runs that have ended (done or error), in the order they ended.
  static std::vector<std::string> ended_runs(const std::vector<RecordedEvent>& events) {
    std::vector<std::string> ids;
    for (const auto& event : events) {
      if (event.name != "backup-status") continue;
      const auto status = event.json();
      // Any state other than "running" counts as an end, so each finished run adds one entry, and
      // a source that ran twice appears twice.
      if (status["state"] != "running") ids.push_back(status["id"]);
    }
    return ids;
  }
  std::vector<std::string> ended_runs() const { return ended_runs(events_.events()); }
  std::set<std::string> ended_set() const {
    const auto ids = ended_runs();
    return {ids.begin(), ids.end()};
  }
  // Counts every ended run since the recorder was last cleared, so after one earlier run, waiting
  // for 3 needs two more ends. It returns false once the deadline passes, which tests use with a
  // short deadline to show that a run never happened.
  bool wait_for_runs(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return events_.wait_until([&](const auto& events) { return ended_runs(events).size() >= count; }, deadline);
  }
  // An empty string on success, so comparing it with an error name fails visibly if the call
  // unexpectedly succeeded.
  static std::string error_of(const CommandResult<BackupSource>& result) { return result ? "" : result.error(); }
  std::size_t count_requests(const std::string& method, const std::string& path) const {
    std::size_t count = 0;
    // Only requests made with this account's token and logged with origin "api" are counted, so
    // another account's traffic stays out.
    for (const auto& request : testing::request_log({.token = account_.token, .origin = "api"})) {
      if (request.method == method && request.path == path) ++count;
    }
    return count;
  }
  std::vector<std::string> created_folders() const {
    std::vector<std::string> names;
    for (const auto& request : testing::request_log({.token = account_.token, .origin = "api"})) {
      // Names appear in the order the service received the folder requests, so a parent folder
      // shows before its child.
      if (request.method == "POST" && request.path == "/api/storage/folders") names.push_back(request.json["name"]);
    }
    return names;
  }

  testing::TempHome home_;
  testing::Account account_;
  std::shared_ptr<BackupState> state_ = std::make_shared<BackupState>();
  testing::EventRecorder events_;
};

TEST_F(BackupRunCommandsTest, AddMakesTheCloudFoldersStoresTheSourceAndRunsIt) {
  testing::write_file(home_.root() / "work/Docs/a.txt", "a");
  // Clears the service log so only the folders this add makes are listed.
  testing::reset_log();
  const auto added = add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / "work/Docs").string());
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->name, "Docs");
  EXPECT_EQ(added->id.size(), 36u);
  // The shared "Backups" folder is made first and the source's own folder after it, inside it.
  EXPECT_EQ(created_folders(), (std::vector<std::string>{"Backups", "Docs"}));
  EXPECT_EQ(load_backups(events_.app()).sources.size(), 1u) << "saved before answering";

  ASSERT_TRUE(wait_for_runs(1));
  // The add itself started the first run, with no call to run_backups.
  EXPECT_EQ(ended_runs(), (std::vector<std::string>{added->id}));
  const auto listed = *list_backup_sources(*state_, account_.email);
  ASSERT_EQ(listed.size(), 1u);
  // One file, a.txt, was written under the folder, hence a count of 1.
  EXPECT_EQ(listed[0].fileCount, 1u);
  EXPECT_GT(listed[0].lastRun, 0u);

  // Another folder of the same name shares the cloud folder; the same path again adds nothing
  // and runs the source already listed.
  const auto other = add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / "other/Docs/").string());
  // The trailing slash still yields the name "Docs", so this source finds the same cloud folder
  // rather than making another.
  ASSERT_TRUE(other);
  EXPECT_EQ(other->driveRootId, added->driveRootId);
  const auto again = add_backup_source(events_.app(), *state_, account_.token, account_.email, added->path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, added->id);
  EXPECT_EQ(list_backup_sources(*state_, account_.email)->size(), 2u);
  // Three ends in all: the first add's run, then one each from the second and third adds. The
  // third add re-runs the first source, so the set holds only two ids.
  ASSERT_TRUE(wait_for_runs(3));
  EXPECT_EQ(ended_set(),
            (std::set<std::string>{added->id, other->id}));
}

TEST_F(BackupRunCommandsTest, AFailedAddStoresNothingAndStartsNothing) {
  // A bad token is refused before anything is stored.
  const auto refused = add_backup_source(events_.app(), *state_, "not-a-token", account_.email, (home_.root() / "Docs").string());
  EXPECT_EQ(error_of(refused), "unauthorized");

  // A poisoned store cannot be locked, so even a valid add fails, with "state".
  state_->store.poison();
  const auto broken = add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / "Docs").string());
  EXPECT_EQ(error_of(broken), "state");

  // Neither failure wrote backups.json or emitted a status event.
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(BackupRunCommandsTest, RunBackupsStartsEveryActiveSourceAndSkipsPausedOnes) {
  // With no sources, run_backups still succeeds and starts nothing.
  EXPECT_TRUE(run_backups(events_.app(), *state_, account_.token, account_.email));
  for (const char* name : {"one", "two", "three"}) {
    testing::write_file(home_.root() / name / "f.txt", name);
    ASSERT_TRUE(add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / name).string()));
  }
  // Each add started its own run, so three runs end before any pause.
  ASSERT_TRUE(wait_for_runs(3));
  const auto sources = *list_backup_sources(*state_, account_.email);
  // The source listed second is paused, leaving the first and third active.
  ASSERT_TRUE(set_backup_paused(events_.app(), *state_, sources[1].id, true));
  // Clearing the events restarts the count of ended runs at zero.
  events_.clear();

  ASSERT_TRUE(run_backups(events_.app(), *state_, account_.token, account_.email));
  ASSERT_TRUE(wait_for_runs(2));
  // A short window: a third end within it would mean the paused source ran.
  EXPECT_FALSE(wait_for_runs(3, std::chrono::milliseconds(300))) << "the paused source ran";
  EXPECT_EQ(ended_set(),
            (std::set<std::string>{sources[0].id, sources[2].id}));
}

TEST_F(BackupRunCommandsTest, ASourceRunsOnceAtATime) {
  testing::write_file(home_.root() / "Docs/a.txt", "a");
  // A run waits at its dedup check long enough for a second run to reach the same point.
  testing::add_fault(
      {{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"delayMs", 700}, {"times", 2}});
  ASSERT_TRUE(add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / "Docs").string()));
  // The add's run is still held at the delayed check, so this call finds the source busy.
  ASSERT_TRUE(run_backups(events_.app(), *state_, account_.token, account_.email));
  ASSERT_TRUE(wait_for_runs(1));
  EXPECT_FALSE(wait_for_runs(2, std::chrono::milliseconds(500))) << "a second run of the source started";
  // Only one confirm request reached the service for the single file, so only one run got that
  // far.
  EXPECT_EQ(count_requests("POST", "/api/storage/confirm"), 1u);

  // Once the first run has ended, the source may run again, making two ended runs in all.
  ASSERT_TRUE(run_backups(events_.app(), *state_, account_.token, account_.email));
  EXPECT_TRUE(wait_for_runs(2)) << "an ended run lets the source run again";
}

// Two runs of an account without "Backups" start at once; the first to look makes it and the
// other finds it, however long the making takes.
TEST_F(BackupRunCommandsTest, RunsAtOnceMakeOneBackupsFolder) {
  // Sources are pushed straight into the store with an empty cloud folder id, so no add made
  // "Backups" first and both runs must look for it.
  for (const char* name : {"Letters", "Camera"}) {
    testing::write_file(home_.root() / name / "f.txt", name);
    state_->store.lock().value()->sources.push_back(
        BackupSource{name, (home_.root() / name).string(), name, "", false, 0, 0, 0, ""});
  }
  // Each folder request is held for 300 ms, so both runs can look for "Backups" before either has
  // made it.
  testing::add_fault(
      {{"token", account_.token}, {"method", "POST"}, {"path", "/api/storage/folders"}, {"delayMs", 300}, {"times", 4}});
  ASSERT_TRUE(run_backups(events_.app(), *state_, account_.token, account_.email));
  ASSERT_TRUE(wait_for_runs(2));
  auto made = created_folders();
  std::sort(made.begin(), made.end());
  // Sorted, because the two runs race; one "Backups" among the three names shows that the second
  // run found the folder rather than making its own.
  EXPECT_EQ(made, (std::vector<std::string>{"Backups", "Camera", "Letters"}));
  const auto sources = *list_backup_sources(*state_, account_.email);
  // Each source holds one file; the sum does not rely on the order of the listing.
  EXPECT_EQ(sources[0].fileCount + sources[1].fileCount, 2u);
}

TEST_F(BackupRunCommandsTest, ReAddingAPausedSourceStartsNoRun) {
  const auto added = add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / "Docs").string());
  ASSERT_TRUE(added);
  ASSERT_TRUE(wait_for_runs(1));
  // After the first run has ended, the source is paused and the events are cleared, so any later
  // end would come from the re-add.
  ASSERT_TRUE(set_backup_paused(events_.app(), *state_, added->id, true));
  events_.clear();

  const auto again = add_backup_source(events_.app(), *state_, account_.token, account_.email, added->path);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, added->id);
  // The source already stored is returned, and its paused flag is kept.
  EXPECT_TRUE(again->paused);
  EXPECT_FALSE(wait_for_runs(1, std::chrono::milliseconds(500))) << "the paused source ran";
}

// Ann backs a folder up; Bob signs in on the same computer. The folder stays listed, but nothing
// Ann's runs sent is Bob's: his first run makes his own cloud folders and uploads every file.
// Ann's backup stays hers: when she comes back it reads as she left it, and her next run sends
// nothing again.
TEST_F(BackupRunCommandsTest, WhatARunSentIsTheAccountsItWasSentTo) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    testing::write_file(home_.root() / "Docs" / name, name);
    // Dated an hour back, so that no file falls within a run's own second and later runs pass them
    // over as unchanged.
    fs::last_write_time(home_.root() / "Docs" / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const auto added = add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / "Docs").string());
  ASSERT_TRUE(added);
  ASSERT_TRUE(wait_for_runs(1));
  // Bob uses the same home, store and app as Ann.
  const testing::Account bob = testing::create_account();
  const auto uploads_of = [](const testing::Account& who) {
    std::size_t count = 0;
    for (const auto& request : testing::request_log({.token = who.token, .origin = "api"})) {
      if (request.method == "POST" && request.path == "/api/storage/upload-url") ++count;
    }
    return count;
  };

  const auto bobs_view = *list_backup_sources(*state_, bob.email);
  ASSERT_EQ(bobs_view.size(), 1u);
  EXPECT_EQ(bobs_view[0].id, added->id);
  // To Bob the source reads as never run: its figures are zero and it has no cloud folder id.
  EXPECT_EQ(bobs_view[0].fileCount, 0u);
  EXPECT_EQ(bobs_view[0].lastRun, 0u);
  EXPECT_EQ(bobs_view[0].driveRootId, "");

  ASSERT_TRUE(run_backups(events_.app(), *state_, bob.token, bob.email));
  ASSERT_TRUE(wait_for_runs(2));
  // All three files are uploaded again for Bob, none taken as sent.
  EXPECT_EQ(uploads_of(bob), 3u);
  std::vector<std::string> bobs_folders;
  for (const auto& request : testing::request_log({.token = bob.token, .origin = "api"})) {
    if (request.method == "POST" && request.path == "/api/storage/folders") bobs_folders.push_back(request.json["name"]);
  }
  EXPECT_EQ(bobs_folders, (std::vector<std::string>{"Backups", "Docs"}));
  const auto after = *list_backup_sources(*state_, bob.email);
  EXPECT_EQ(after[0].fileCount, 3u);
  // Bob's run made its own cloud folder, not Ann's.
  EXPECT_NE(after[0].driveRootId, added->driveRootId);
  const auto anns_view = list_backup_sources(*state_, account_.email)->at(0);
  EXPECT_EQ(anns_view.fileCount, 3u);
  EXPECT_GT(anns_view.lastRun, 0u);
  // Ann's figures and cloud folder are as her run left them.
  EXPECT_EQ(anns_view.driveRootId, added->driveRootId);
  EXPECT_EQ(load_backups(events_.app()).sources.at(0).account, bob.email) << "saved as Bob's";

  // Kept on disk too: a restart between them changes nothing.
  *state_->store.lock().value() = load_backups(events_.app());
  // The log is cleared so any request by Ann's next run would show.
  testing::reset_log();
  ASSERT_TRUE(run_backups(events_.app(), *state_, account_.token, account_.email));
  ASSERT_TRUE(wait_for_runs(3));
  // Not one request from Ann's run: her records still hold her sent files after Bob's run.
  EXPECT_TRUE(testing::request_log({.token = account_.token, .origin = "api"}).empty()) << "Ann's files are sent already";
  EXPECT_EQ(list_backup_sources(*state_, account_.email)->at(0).fileCount, 3u);
  EXPECT_EQ(list_backup_sources(*state_, bob.email)->at(0).fileCount, 3u) << "and Bob's stays his";
}

TEST_F(BackupRunCommandsTest, TheSourcesCloudFolderIsItsPathsLastNameSplitOnlyAtSlashes) {
  // Neither the colon nor the backslash splits the name or marks a drive.
  for (const std::string name : {"x:", "a\\b"}) {
    testing::reset_log();
    const auto added = add_backup_source(events_.app(), *state_, account_.token, account_.email, (home_.root() / name).string());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, name);
    // The last folder made is the source's own, whether or not "Backups" was made in the same add.
    EXPECT_EQ(created_folders().back(), name);
  }
  // Both runs the adds started end before the test finishes.
  ASSERT_TRUE(wait_for_runs(2));
}

}  // namespace
}  // namespace lumen
