/*
 * Tests run_backup_source, which walks one source folder and uploads, replaces or records its
 * files, as well as the backup_have check. Each test drives synchronous runs of source "s1" into a
 * "Root" cloud folder made for a fresh account. After each run it checks the "backup-status" and
 * "xfer-progress" events emitted, the service's request log, the cloud listing and the Store in
 * memory and on disk. The fixture's event sink passes each event to on_event_ on the run's thread,
 * so a test can change a file or the store at a chosen point mid-run. Faults set on the test
 * service make chosen requests fail, stall or return odd bodies.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/api_call.hpp"
#include "core/hash/hash_file.hpp"
#include "core/http_client.hpp"
#include "core/items.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/upload.hpp"
#include "platform/text_file.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/commands.hpp"
#include "src/backups/dedup_client.hpp"
#include "src/backups/runner.hpp"
#include "src/host/states.hpp"
#include "support/event_recorder.hpp"
#include "support/host_env.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// (state, done, total) of a run's "xfer-progress" events.
using Steps = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

// Sets the file's modification time to now plus the offset (whole seconds).
void set_mtime(const fs::path& path, std::chrono::seconds offset) {
  fs::last_write_time(path, std::chrono::file_clock::now() + offset);
}

class BackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override { use_account(testing::create_account()); }

  void use_account(testing::Account account) {
    account_ = std::move(account);
    // Root is found or made at the account's top level, with no parent, and every run uploads into
    // it.
    root_ = *find_or_create_folder(testing::test_service().api_base, account_.token, std::nullopt, "Root");
    Store store;
    // The only source carries the account's email, so records the runs make count for this
    // account.
    store.sources = {BackupSource{"s1", source_.string(), "src", root_, false, 0, 0, 0, account_.email}};
    state_ = std::make_shared<BackupState>(std::move(store));
    // A new recorder for each account keeps the events of an earlier account out of the checks.
    events_ = std::make_unique<testing::EventRecorder>();
    // Every event also reaches on_event_ on the run's thread before the run goes on, so a test
    // can change the disk or the store at an exact point of the run.
    app_ = AppHandle(std::make_shared<AppCore>(
        [record = events_->entry_writer(), this](const std::string& name, const std::string& payload) {
          record(name, payload);
          // Events are parsed before being passed on, so a handler compares JSON values rather
          // than text.
          if (on_event_) on_event_(name, json::parse(payload));
        },
        2));
    app_.manage(state_);
    // Clears the log so the request that found or made Root does not count.
    testing::reset_log();
  }

  void run() {
    events_->clear();
    testing::reset_log();
    // The run's context repeats the store's source fields (id, path, root, name) and adds the
    // token.
    run_backup_source(BackupRunCtx{app_, "s1", source_.string(), root_, account_.token, account_.email, "src"});
  }

  // A file last changed well before any run looks at it.
  void write_settled(const std::string& relPath, const std::string& content) {
    testing::write_file(source_ / relPath, content);
    // An hour back keeps the file's time out of the second in which a run looks at it.
    set_mtime(source_ / relPath, -std::chrono::hours(1));
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& event : events_->named("backup-status")) out.push_back(event.payload);
    return out;
  }
  // The run's one row in the transfers dock: every "xfer-progress" it sends is that row's.
  Steps row_steps() const {
    Steps out;
    for (const auto& event : events_->named("xfer-progress")) {
      const json p = event.json();
      // Every progress event must carry the id "bk:s1", so a run shows as a single row.
      EXPECT_EQ(p["id"], "bk:s1");
      out.emplace_back(p["state"], p["done"], p["total"]);
    }
    return out;
  }
  std::set<std::string> uploaded_names() const {
    std::set<std::string> names;
    for (const auto& request : requests("POST", "/api/storage/upload-url")) names.insert(request.json["name"]);
    return names;
  }
  // Returns a copy made under the lock, so checks never race the store.
  Store store() const { return **state_->store.lock(); }
  // (name, size) of each cloud file directly in the folder.
  std::multiset<std::pair<std::string, std::uint64_t>> cloud_files(const std::string& folder) const {
    auto client = make_http_client();
    const auto listing = fetch_record(
        *client,
        api_request(HttpMethod::get, testing::test_service().api_base, "/storage/browse?folderId=" + folder,
                    bearer_value(account_.token)),
        [](std::string_view body) -> std::expected<json, ErrorKind> { return json::parse(body); });
    std::multiset<std::pair<std::string, std::uint64_t>> files;
    // value() throws if the listing failed, which fails the test at that point.
    for (const auto& file : listing.value()["files"]) files.emplace(file["name"], file["size"]);
    return files;
  }
  std::vector<testing::LoggedRequest> requests(const std::string& method, const std::string& path) const {
    std::vector<testing::LoggedRequest> out;
    for (auto& request : testing::request_log({.token = account_.token, .origin = "api"})) {
      if (request.method == method && request.path == path) out.push_back(request);
    }
    return out;
  }
  // The wire form of the run's "backup-status", which names the account the run sends to.
  std::string status(const std::string& state, int uploaded, int scanned, const std::string& error = "null") const {
    // Compared as text, so the keys must match the run's output in order. The error default is the
    // raw JSON null; an error name must be passed already quoted.
    return R"({"id":"s1","account":")" + account_.email + R"(","state":")" + state + R"(","uploaded":)" +
           std::to_string(uploaded) + R"(,"scanned":)" + std::to_string(scanned) + R"(,"error":)" + error + "}";
  }

  testing::TempHome home_;
  fs::path source_ = home_.root() / "src";
  testing::Account account_;
  std::string root_;
  std::shared_ptr<BackupState> state_;
  std::unique_ptr<testing::EventRecorder> events_;
  AppHandle app_{nullptr};
  std::function<void(const std::string&, const json&)> on_event_;
};

// A store written before runs named their account: its records count for nobody, so the run
// checks every file again rather than passing them over as sent.
TEST_F(BackupRunTest, RecordsWithoutAnAccountCountForNobody) {
  write_settled("a.txt", "a");
  write_settled("b.txt", "b");
  run();
  // The first run sends both files.
  ASSERT_EQ(requests("POST", "/api/storage/upload-url").size(), 2u);
  run();
  // On a second run both records match the files and belong to this account, so neither file is
  // even checked.
  EXPECT_EQ(requests("POST", "/api/storage/backup/have").size(), 0u) << "passed over as unchanged";
  // With the account cleared, the records count for nobody.
  state_->store.lock().value()->sources[0].account.clear();
  run();
  // One check for each of the two files.
  EXPECT_EQ(requests("POST", "/api/storage/backup/have").size(), 2u);
  // The run writes the account back onto the source.
  EXPECT_EQ(store().sources[0].account, account_.email);
  EXPECT_EQ(store().sources[0].fileCount, 2u);
}

TEST_F(BackupRunTest, FirstRunUploadsTheTreeAndASecondRunOnlyWalks) {
  write_settled("top.txt", "hello");
  write_settled("empty.txt", "");
  write_settled("a/b/one.txt", "1");
  write_settled("a/b/two.txt", "22");

  run();
  const auto first = statuses();
  // Four files give six statuses: the first at 0 of 4 scanned, the last "done" at 4 of 4.
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first.front(), status("running", 0, 4));
  EXPECT_EQ(first.back(), status("done", 4, 4));
  EXPECT_EQ(first[4], status("running", 4, 4));
  // Folder "a" and folder "b" within it, even though two files lie in "a/b".
  EXPECT_EQ(requests("POST", "/api/storage/folders").size(), 2u) << "a and b, each made once";

  // One row for the run, named as its folder, over the bytes of the four files.
  EXPECT_EQ(row_steps(), (Steps{{"running", 0, 8}, {"running", 8, 8}, {"done", 8, 8}}));
  EXPECT_EQ(events_->named("xfer-progress").front().payload,
            R"({"done":0,"error":null,"id":"bk:s1","kind":"upload","name":"src","state":"running","total":8})");

  const Store after = store();
  // The empty file gets a record with a cloud file too.
  ASSERT_EQ(after.index.at("s1").size(), 4u);
  for (const auto& [relPath, item] : after.index.at("s1")) EXPECT_FALSE(item.drive_file_id.empty()) << relPath;
  EXPECT_EQ(after.index.at("s1").at("a/b/two.txt").size, 2u);
  EXPECT_GT(after.sources[0].lastRun, 0u);
  EXPECT_EQ(after.sources[0].fileCount, 4u);
  EXPECT_EQ(after.sources[0].byteSize, 8u);
  EXPECT_EQ(load_backups(app_).index.at("s1").size(), 4u);

  // lastRun is set to 1 so the next run's stamp can be seen to move past it.
  state_->store.lock().value()->sources[0].lastRun = 1;
  run();
  // The second run still scans all four files but uploads none, and shows no row.
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 4), status("done", 0, 4)}));
  EXPECT_TRUE(events_->named("xfer-progress").empty());
  EXPECT_TRUE(testing::request_log({.token = account_.token, .origin = ""}).empty()) << "unchanged files cost no request";
  // The record keeps its original cloud file id.
  EXPECT_EQ(store().index.at("s1").at("top.txt").drive_file_id, after.index.at("s1").at("top.txt").drive_file_id);
  EXPECT_GT(store().sources[0].lastRun, 1u);
}

// A changed file keeps its one cloud file, whose content is replaced; a file whose cloud file
// is gone is uploaded anew, and its record follows the new file.
TEST_F(BackupRunTest, AChangedFileReplacesItsCloudFileUnlessThatFileIsGone) {
  write_settled("letter.txt", "first draft");
  run();
  const std::string first_id = store().index.at("s1").at("letter.txt").drive_file_id;
  ASSERT_FALSE(first_id.empty());

  write_settled("letter.txt", "second, longer draft");
  // The file is re-dated half an hour back, so its time differs from the first write as well as
  // its size.
  set_mtime(source_ / "letter.txt", -std::chrono::minutes(30));
  run();
  EXPECT_EQ(statuses().back(), status("done", 1, 1));
  EXPECT_TRUE(uploaded_names().empty());
  // The new content goes into the existing cloud file, and the dedup key is set on that same file.
  ASSERT_EQ(requests("POST", "/api/storage/files/" + first_id + "/replace-url").size(), 1u);
  EXPECT_EQ(requests("POST", "/api/storage/files/" + first_id + "/dedup-key").size(), 1u);
  // Still one cloud file, now 20 bytes, the length of "second, longer draft".
  EXPECT_EQ(cloud_files(root_), (std::multiset<std::pair<std::string, std::uint64_t>>{{"letter.txt", 20}}));
  EXPECT_EQ(store().index.at("s1").at("letter.txt").drive_file_id, first_id);
  EXPECT_EQ(store().index.at("s1").at("letter.txt").size, 20u);

  // The cloud file is deleted behind the run's back.
  ASSERT_TRUE(delete_item(testing::test_service().api_base, account_.token, first_id, false));
  write_settled("letter.txt", "third");
  run();
  EXPECT_EQ(statuses().back(), status("done", 1, 1));
  // With its cloud file gone, a fresh upload replaces the old one. "third" is 5 bytes.
  EXPECT_EQ(uploaded_names(), std::set<std::string>{"letter.txt"});
  EXPECT_EQ(cloud_files(root_), (std::multiset<std::pair<std::string, std::uint64_t>>{{"letter.txt", 5}}));
  const std::string new_id = store().index.at("s1").at("letter.txt").drive_file_id;
  EXPECT_NE(new_id, first_id);

  // Content the service holds elsewhere says nothing of what the file's own cloud file shows.
  write_settled("copy.txt", "fourth!");
  // copy.txt's upload puts the content "fourth!" on the service under another name.
  run();
  write_settled("letter.txt", "fourth!");
  set_mtime(source_ / "letter.txt", -std::chrono::minutes(20));
  run();
  // letter.txt is still replaced into its own cloud file rather than recorded as held.
  EXPECT_EQ(requests("POST", "/api/storage/files/" + new_id + "/replace-url").size(), 1u);
  EXPECT_EQ(cloud_files(root_),
            (std::multiset<std::pair<std::string, std::uint64_t>>{{"copy.txt", 7}, {"letter.txt", 7}}));

  // A replacement that fails leaves the record as it was, so the next run sends the file again.
  write_settled("letter.txt", "fifth draft");
  // Every replace request answers 500, whatever the file id.
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/files/*/replace-url"}, {"status", 500}});
  run();
  // Zero of two files uploaded, with error "server".
  EXPECT_EQ(statuses().back(), status("error", 0, 2, R"("server")"));
  run();
  // The fault has been used up, so the next run sends letter.txt again; "fifth draft" is 11 bytes.
  EXPECT_EQ(statuses().back(), status("done", 1, 2));
  EXPECT_EQ(cloud_files(root_),
            (std::multiset<std::pair<std::string, std::uint64_t>>{{"copy.txt", 7}, {"letter.txt", 11}}));
}

// The row counts the bytes of the whole run, through the throttle of one report a MiB.
TEST_F(BackupRunTest, ARunsRowGrowsOverItsFilesToItsTotal) {
  constexpr std::uint64_t kMiB = 1 << 20;
  // Each file is 1.5 MiB, so the run's total is 4.5 MiB, or 4718592 bytes.
  const std::uint64_t total = 3 * (kMiB + kMiB / 2);
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) write_settled(name, std::string(kMiB + kMiB / 2, *name));

  run();
  const Steps steps = row_steps();
  ASSERT_GE(steps.size(), 5u) << "it grows across the files, not by one jump";
  EXPECT_EQ(steps.front(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"running", 0, total}));
  EXPECT_EQ(steps.back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"done", total, total}));
  for (std::size_t i = 1; i + 1 < steps.size(); ++i) {
    const auto [state, done, of] = steps[i];
    EXPECT_EQ(state, "running");
    EXPECT_EQ(of, total);
    // Each middle report is either the total or at least one MiB beyond the one before.
    EXPECT_TRUE(done == total || done >= std::get<1>(steps[i - 1]) + kMiB) << "report " << i << " at " << done;
  }
}

TEST_F(BackupRunTest, ATouchedFileWhoseContentTheServiceHoldsIsRecordedWithoutUpload) {
  // Written now and not settled, so this file's time is recent.
  testing::write_file(source_ / "top.txt", "hello");
  // The content is in the cloud already, so the file's first run sends it nowhere.
  const std::string base = testing::test_service().api_base;
  // The same content is uploaded under another name and tagged with its hash, so the service holds
  // it already.
  const auto elsewhere = upload_file(base, account_.token, source_ / "top.txt", "elsewhere.txt", std::nullopt, {});
  ASSERT_TRUE(elsewhere);
  set_dedup_key(base, account_.token, elsewhere->id, *hash_file(source_ / "top.txt"));
  run();
  ASSERT_TRUE(uploaded_names().empty());
  const auto touched = fs::last_write_time(source_ / "top.txt") + std::chrono::seconds(100);
  // Moving the time 100 seconds forward makes the next run look at the file again.
  fs::last_write_time(source_ / "top.txt", touched);

  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 1), status("done", 0, 1)}));
  // The held file's 5 bytes count as done, though nothing was uploaded.
  EXPECT_EQ(row_steps(), (Steps{{"running", 0, 5}, {"running", 5, 5}, {"done", 5, 5}})) << "held counts as done";
  const auto have = requests("POST", "/api/storage/backup/have");
  ASSERT_EQ(have.size(), 1u);
  // The check sends the file's hash as the only entry of "keys".
  EXPECT_EQ(have[0].json, json({{"keys", {*hash_file(source_ / "top.txt")}}}));
  // That check is the run's only request.
  EXPECT_EQ(testing::request_log({.token = account_.token, .origin = ""}).size(), 1u);
  const ItemRec item = store().index.at("s1").at("top.txt");
  // A held file's record has no cloud file of its own.
  EXPECT_EQ(item.drive_file_id, "");
  // The record keeps the new modification time in whole seconds since the epoch.
  EXPECT_EQ(item.mtime, static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::file_clock::to_sys(touched).time_since_epoch())
                                .count()));
}

TEST_F(BackupRunTest, AnUploadFailureIsReportedAndTheRunGoesOn) {
  // A quota of 10 bytes fits the 3-byte file but not the 20-byte one.
  use_account(testing::create_account({.quota = 10}));
  testing::write_file(source_ / "big.bin", std::string(20, 'x'));
  testing::write_file(source_ / "small.txt", "abc");

  run();
  // The row fails at 3 of 23 bytes: only small.txt was counted.
  EXPECT_EQ(row_steps().back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"failed", 3, 23}));
  EXPECT_EQ(events_->named("xfer-progress").back().json()["error"], "quota_exceeded");
  EXPECT_EQ(statuses().back(), status("error", 1, 2, R"("quota_exceeded")")) << "a partial backup is no plain done";
  // Only the file that was sent gets a record.
  EXPECT_FALSE(store().index.at("s1").contains("big.bin"));
  EXPECT_TRUE(store().index.at("s1").contains("small.txt"));
  EXPECT_GT(store().sources[0].lastRun, 0u);
  EXPECT_EQ(store().sources[0].fileCount, 1u) << "only what was backed up counts";
  EXPECT_EQ(store().sources[0].byteSize, 3u);
}

TEST_F(BackupRunTest, AFolderThatCannotBeMadeEndsTheRunAndSavesNothing) {
  testing::write_file(source_ / "a/x.txt", "x");
  // Every folder request answers 401, so folder "a" cannot be made.
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/folders"}, {"method", "POST"}, {"status", 401}});

  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 1), status("error", 0, 1, R"("unauthorized")")}));
  // The row's total is the single byte of x.txt, and nothing was sent.
  ASSERT_EQ(row_steps(), (Steps{{"running", 0, 1}, {"failed", 0, 1}}));
  EXPECT_EQ(events_->named("xfer-progress").back().json()["error"], "unauthorized");
  // Nothing is saved: no file, no run time, no index.
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
  EXPECT_EQ(store().sources[0].lastRun, 0u);
  EXPECT_FALSE(store().index.contains("s1"));
}

TEST_F(BackupRunTest, AMissingSourceFolderIsAnErrorNotAnEmptyBackup) {
  // source_ was never created, so the walk fails with "io".
  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 0), status("error", 0, 0, R"("io")")}));
  EXPECT_EQ(store().sources[0].lastRun, 0u);
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
}

TEST_F(BackupRunTest, ABrokenStoreUploadsButEndsInErrorBecauseNothingCanBeRecorded) {
  testing::write_file(source_ / "top.txt", "hello");
  state_->store.poison();

  run();
  // The upload completed all 5 bytes, yet the row fails with "state".
  EXPECT_EQ(row_steps().back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"failed", 5, 5}));
  EXPECT_EQ(events_->named("xfer-progress").back().json()["error"], "state");
  EXPECT_EQ(statuses().back(), status("error", 1, 1, R"("state")"));
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
}

// Its record keeps only the cloud file it went to, so the next run sends it again into that file.
TEST_F(BackupRunTest, AFileChangedDuringItsUploadGetsNoDedupKeyAndIsSentAgainIntoItsCloudFile) {
  write_settled("f.txt", "original");
  const std::string original_hash = *hash_file(source_ / "f.txt");
  bool changed = false;
  // The row's first report of sent bytes comes after the hash, while the upload goes on.
  on_event_ = [&](const std::string& name, const json& payload) {
    // Acts once, at the first report with bytes sent. "changed!" has the same 8 bytes as
    // "original", so size alone cannot show the edit.
    if (changed || name != "xfer-progress" || payload["done"] == 0) return;
    testing::write_file(source_ / "f.txt", "changed!");
    changed = true;
  };

  run();
  ASSERT_TRUE(changed);
  // The hash was of the old content, so no dedup key was set for it.
  EXPECT_FALSE(backup_have(testing::test_service().api_base, account_.token, original_hash))
      << "no cloud file holds the content that was hashed";
  const std::string cloud_id = store().index.at("s1").at("f.txt").drive_file_id;
  ASSERT_FALSE(cloud_id.empty());

  on_event_ = nullptr;
  // copy.txt holds the original content.
  write_settled("copy.txt", "original");
  run();
  EXPECT_EQ(uploaded_names(), std::set<std::string>{"copy.txt"}) << "the original content must be uploaded, not taken for held";
  EXPECT_EQ(requests("POST", "/api/storage/files/" + cloud_id + "/replace-url").size(), 1u)
      << "the changed file is looked at again";
  // 16 bytes: 8 for copy.txt plus 8 for f.txt sent again.
  EXPECT_EQ(row_steps().back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"done", 16, 16}));
  EXPECT_EQ(cloud_files(root_),
            (std::multiset<std::pair<std::string, std::uint64_t>>{{"copy.txt", 8}, {"f.txt", 8}}));
}

TEST_F(BackupRunTest, AFileDatedInTheRunsSecondOrLaterIsLookedAtAgainByTheNextRun) {
  // Size and whole seconds cannot show a same-size edit made within the second the run saw.
  const auto stamp = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::file_clock::now()) +
                     std::chrono::seconds(100);
  const fs::path file = source_ / "f.txt";
  testing::write_file(file, "aaaa");
  fs::last_write_time(file, stamp);
  write_settled("old.txt", "old");
  run();
  ASSERT_EQ(statuses().back(), status("done", 2, 2));

  // Same size and same stamp: only the rule for late-dated files catches this edit.
  testing::write_file(file, "bbbb");
  fs::last_write_time(file, stamp);
  run();
  const std::string cloud_id = store().index.at("s1").at("f.txt").drive_file_id;
  EXPECT_TRUE(uploaded_names().empty());
  EXPECT_EQ(requests("POST", "/api/storage/files/" + cloud_id + "/replace-url").size(), 1u)
      << "the edit is backed up into its cloud file; a settled file is passed over";
  EXPECT_EQ(row_steps().back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"done", 4, 4}));

  // A third run looks at f.txt again because its date is still ahead, but the service now holds
  // its content.
  run();
  EXPECT_TRUE(uploaded_names().empty()) << "content the service holds is not sent again";
  // One check, for f.txt alone; old.txt is settled and passed over.
  EXPECT_EQ(requests("POST", "/api/storage/backup/have").size(), 1u);
}

TEST_F(BackupRunTest, ANameThatIsNotUtf8IsOpenedByItsBytesAndNamedByItsText) {
  // Both names contain bytes that are not valid UTF-8.
  write_settled("bad\xFF.txt", "bytes");
  write_settled("d\xFE/in.txt", "deep");
  run();
  EXPECT_EQ(statuses().back(), status("done", 2, 2));
  std::set<std::string> uploaded;
  for (const auto& request : requests("POST", "/api/storage/upload-url")) uploaded.insert(request.json["name"]);
  // The invalid byte is replaced in the cloud name, yet the file was still opened and read by its
  // raw name.
  EXPECT_EQ(uploaded, (std::set<std::string>{"bad\xEF\xBF\xBD.txt", "in.txt"}));
  ASSERT_EQ(requests("POST", "/api/storage/folders").size(), 1u);
  EXPECT_EQ(requests("POST", "/api/storage/folders")[0].json["name"], "d\xEF\xBF\xBD");
  // The index key uses the replaced text too.
  EXPECT_TRUE(store().index.at("s1").contains("d\xEF\xBF\xBD/in.txt"));
}

TEST_F(BackupRunTest, OnlyASlashSeparatesNames) {
  write_settled("k\\l/a\\b.txt", "1");
  // The colon in "x:y" and in the file name "c:" is an ordinary character.
  write_settled("x:y/c:", "2");
  run();
  EXPECT_EQ(statuses().back(), status("done", 2, 2));
  std::set<std::pair<std::string, std::string>> folders;
  for (const auto& request : requests("POST", "/api/storage/folders")) {
    folders.emplace(request.json["name"], request.json["parentId"]);
  }
  // Each folder sits directly under root: a backslash does not make nesting.
  EXPECT_EQ(folders, (std::set<std::pair<std::string, std::string>>{{"k\\l", root_}, {"x:y", root_}}));
  std::set<std::string> uploaded;
  for (const auto& request : requests("POST", "/api/storage/upload-url")) uploaded.insert(request.json["name"]);
  EXPECT_EQ(uploaded, (std::set<std::string>{"a\\b.txt", "c:"}));
}

// A run that records nothing new leaves backups.json as it was, so an index of many files is
// not written again for a few changed figures; the figures still reach the next start, while
// backups.json read on its own (as an earlier version reads it) keeps those of its last write.
TEST_F(BackupRunTest, ARunWithNothingNewSavesItsFiguresWithoutRewritingTheIndex) {
  write_settled("a.txt", "aa");
  write_settled("b.txt", "b");
  run();
  const fs::path file = home_.config() / "backups.json";
  // The inode is recorded, so an unchanged inode later shows the file was not replaced.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  // Removing b.txt changes the figures but adds no new record.
  fs::remove(source_ / "b.txt");
  state_->store.lock().value()->sources[0].lastRun = 1;
  run();
  // Done, with one file scanned and none uploaded.
  ASSERT_EQ(statuses().back(), status("done", 0, 1));
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "backups.json was written again";

  const Store loaded = load_backups(app_);
  ASSERT_EQ(loaded.sources.size(), 1u);
  EXPECT_EQ(loaded.sources[0].lastRun, store().sources[0].lastRun);
  // load_backups returns the new figures, 1 file of 2 bytes ("aa"), though the index still holds
  // two entries.
  EXPECT_EQ(loaded.sources[0].fileCount, 1u);
  EXPECT_EQ(loaded.sources[0].byteSize, 2u);
  EXPECT_EQ(loaded.index.at("s1").size(), 2u);
  // Parsed on its own, the file still has its last write's count of 2.
  const auto alone = parse_backups_json(*platform::read_file_bytes(file));
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->sources[0].fileCount, 2u);

  // A file that changes is a new record, and the whole store is written again.
  write_settled("a.txt", "changed");
  run();
  struct stat rewritten {};
  ASSERT_EQ(::stat(file.c_str(), &rewritten), 0);
  // A changed file made a new record, so the file was replaced.
  EXPECT_NE(rewritten.st_ino, before.st_ino);
  EXPECT_EQ(parse_backups_json(*platform::read_file_bytes(file))->sources[0].fileCount, 1u);
}

TEST_F(BackupRunTest, ARunWhoseSourceWasRemovedMeanwhileLeavesNoIndexEntry) {
  write_settled("f.txt", "x");
  on_event_ = [&](const std::string& name, const json& payload) {
    // Fires on the opening status, whose uploaded count is 0, so the source is gone before any
    // record is made.
    if (name == "backup-status" && payload["uploaded"] == 0) (void)remove_backup_source(app_, *state_, "s1");
  };
  run();
  EXPECT_TRUE(store().sources.empty());
  EXPECT_FALSE(store().index.contains("s1"));
  // Neither the store in memory nor the one on disk has an index for "s1".
  EXPECT_FALSE(load_backups(app_).index.contains("s1"));
}

TEST_F(BackupRunTest, OnlyAHaveListNamingTheHashCountsAsHeld) {
  const std::string base = testing::test_service().api_base;
  testing::write_file(source_ / "f.txt", "content");
  const std::string hash = *hash_file(source_ / "f.txt");
  // Nothing is held before the upload.
  EXPECT_FALSE(backup_have(base, account_.token, hash));

  const auto uploaded = upload_file(base, account_.token, source_ / "f.txt", "f.txt", std::nullopt, {});
  ASSERT_TRUE(uploaded);
  set_dedup_key(base, account_.token, uploaded->id, hash);
  // After the upload with its dedup key set, the hash counts as held.
  EXPECT_TRUE(backup_have(base, account_.token, hash));

  // An empty list, a list with the hash's first character changed, an object without "have",
  // "have" as a string rather than a list, and a body that is not an object; none of these counts
  // as held.
  const std::vector<json> replies = {json{{"have", json::array()}}, json{{"have", {"0" + hash.substr(1)}}},
                                     json::object(), json{{"have", hash}}, json("not an object")};
  for (const auto& reply : replies) {
    testing::add_fault({{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"status", 200}, {"body", reply}});
    EXPECT_FALSE(backup_have(base, account_.token, hash)) << reply.dump();
  }
  // A truncated JSON body also counts as not held.
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"rawBody", "{\"have\": ["}});
  EXPECT_FALSE(backup_have(base, account_.token, hash)) << "a body that is not JSON";
  // An error status counts as not held.
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"status", 500}});
  EXPECT_FALSE(backup_have(base, account_.token, hash)) << "an error status";
}

}  // namespace
}  // namespace lumen
