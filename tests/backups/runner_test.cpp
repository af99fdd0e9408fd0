#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/hash/hash_file.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/upload.hpp"
#include "src/app/states.hpp"
#include "src/backups/backups_file.hpp"
#include "src/backups/dedup_client.hpp"
#include "src/backups/runner.hpp"
#include "support/event_recorder.hpp"
#include "support/host_env.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// (state, done, total) of one upload's "xfer-progress" events.
using Steps = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;

class BackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override { use_account(testing::create_account()); }

  void use_account(testing::Account account) {
    account_ = std::move(account);
    root_ = *find_or_create_folder(testing::test_service().api_base, account_.token, std::nullopt, "Root");
    Store store;
    store.sources = {BackupSource{"s1", source_.string(), "src", root_, false, 0, 0, 0}};
    state_ = std::make_shared<BackupState>(std::move(store));
    events_ = std::make_unique<testing::EventRecorder>();
    events_->app().manage(state_);
    testing::reset_log();
  }

  void run() {
    events_->clear();
    testing::reset_log();
    run_backup_source(BackupRunCtx{events_->app(), "s1", source_.string(), root_, account_.token});
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& event : events_->named("backup-status")) out.push_back(event.payload);
    return out;
  }
  Steps steps_of(const std::string& relPath) const {
    Steps out;
    for (const auto& event : events_->named("xfer-progress")) {
      const json p = event.json();
      if (p["id"] == "bk:s1:" + relPath) out.emplace_back(p["state"], p["done"], p["total"]);
    }
    return out;
  }
  Store store() const { return **state_->store.lock(); }
  std::vector<testing::LoggedRequest> requests(const std::string& method, const std::string& path) const {
    std::vector<testing::LoggedRequest> out;
    for (auto& request : testing::request_log({.token = account_.token, .origin = "api"})) {
      if (request.method == method && request.path == path) out.push_back(request);
    }
    return out;
  }
  static std::string status(const std::string& state, int uploaded, int scanned, const std::string& error = "null") {
    return R"({"id":"s1","state":")" + state + R"(","uploaded":)" + std::to_string(uploaded) +
           R"(,"scanned":)" + std::to_string(scanned) + R"(,"error":)" + error + "}";
  }

  testing::TempHome home_;
  fs::path source_ = home_.root() / "src";
  testing::Account account_;
  std::string root_;
  std::shared_ptr<BackupState> state_;
  std::unique_ptr<testing::EventRecorder> events_;
};

TEST_F(BackupRunTest, FirstRunUploadsTheTreeAndASecondRunOnlyWalks) {
  testing::write_file(source_ / "top.txt", "hello");
  testing::write_file(source_ / "empty.txt", "");
  testing::write_file(source_ / "a/b/one.txt", "1");
  testing::write_file(source_ / "a/b/two.txt", "22");

  run();
  const auto first = statuses();
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first.front(), status("running", 0, 4));
  EXPECT_EQ(first.back(), status("done", 4, 4));
  EXPECT_EQ(first[4], status("running", 4, 4));
  EXPECT_EQ(requests("POST", "/api/storage/folders").size(), 2u) << "a and b, each made once";

  EXPECT_EQ(steps_of("top.txt"), (Steps{{"running", 0, 5}, {"running", 5, 5}, {"running", 5, 5}, {"done", 5, 5}}));
  EXPECT_EQ(steps_of("empty.txt"), (Steps{{"running", 0, 0}, {"running", 0, 0}, {"done", 0, 0}}));
  EXPECT_EQ(events_->named("xfer-progress").front().payload.find(R"({"done":0,"error":null,"id":"bk:s1:)"), 0u);
  for (const auto& event : events_->named("xfer-progress")) {
    const json p = event.json();
    if (p["id"] == "bk:s1:a/b/one.txt") {
      EXPECT_EQ(p["name"], "one.txt");
    }
  }

  const Store after = store();
  ASSERT_EQ(after.index.at("s1").size(), 4u);
  for (const auto& [relPath, item] : after.index.at("s1")) EXPECT_FALSE(item.drive_file_id.empty()) << relPath;
  EXPECT_EQ(after.index.at("s1").at("a/b/two.txt").size, 2u);
  EXPECT_GT(after.sources[0].lastRun, 0u);
  EXPECT_EQ(after.sources[0].fileCount, 4u);
  EXPECT_EQ(after.sources[0].byteSize, 8u);
  EXPECT_EQ(load_backups(events_->app()).index.at("s1").size(), 4u);

  state_->store.lock().value()->sources[0].lastRun = 1;
  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 4), status("done", 0, 4)}));
  EXPECT_TRUE(events_->named("xfer-progress").empty());
  EXPECT_TRUE(testing::request_log({.token = account_.token, .origin = ""}).empty()) << "unchanged files cost no request";
  EXPECT_EQ(store().index.at("s1").at("top.txt").drive_file_id, after.index.at("s1").at("top.txt").drive_file_id);
  EXPECT_GT(store().sources[0].lastRun, 1u);
}

TEST_F(BackupRunTest, ATouchedFileWhoseContentTheServiceHoldsIsRecordedWithoutUpload) {
  testing::write_file(source_ / "top.txt", "hello");
  run();
  const auto touched = fs::last_write_time(source_ / "top.txt") + std::chrono::seconds(100);
  fs::last_write_time(source_ / "top.txt", touched);

  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 1), status("done", 0, 1)}));
  EXPECT_TRUE(events_->named("xfer-progress").empty());
  const auto have = requests("POST", "/api/storage/backup/have");
  ASSERT_EQ(have.size(), 1u);
  EXPECT_EQ(have[0].json, json({{"keys", {*hash_file(source_ / "top.txt")}}}));
  EXPECT_EQ(testing::request_log({.token = account_.token, .origin = ""}).size(), 1u);
  const ItemRec item = store().index.at("s1").at("top.txt");
  EXPECT_EQ(item.drive_file_id, "");
  EXPECT_EQ(item.mtime, static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::file_clock::to_sys(touched).time_since_epoch())
                                .count()));
}

TEST_F(BackupRunTest, AnUploadFailureIsReportedAndTheRunGoesOn) {
  use_account(testing::create_account({.quota = 10}));
  testing::write_file(source_ / "big.bin", std::string(20, 'x'));
  testing::write_file(source_ / "small.txt", "abc");

  run();
  EXPECT_EQ(steps_of("big.bin").back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"failed", 0, 0}));
  EXPECT_EQ(events_->named("xfer-progress").back().json()["error"], "quota_exceeded");
  EXPECT_EQ(statuses().back(), status("done", 1, 2));
  EXPECT_FALSE(store().index.at("s1").contains("big.bin"));
  EXPECT_TRUE(store().index.at("s1").contains("small.txt"));
}

TEST_F(BackupRunTest, AFolderThatCannotBeMadeEndsTheRunAndSavesNothing) {
  testing::write_file(source_ / "a/x.txt", "x");
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/folders"}, {"method", "POST"}, {"status", 401}});

  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 1), status("error", 0, 1, R"("unauthorized")")}));
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
  EXPECT_EQ(store().sources[0].lastRun, 0u);
  EXPECT_FALSE(store().index.contains("s1"));
}

TEST_F(BackupRunTest, AMissingSourceFolderIsAnErrorNotAnEmptyBackup) {
  run();
  EXPECT_EQ(statuses(), (std::vector<std::string>{status("running", 0, 0), status("error", 0, 0, R"("io")")}));
  EXPECT_EQ(store().sources[0].lastRun, 0u);
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
}

TEST_F(BackupRunTest, ABrokenStoreUploadsButEndsInErrorBecauseNothingCanBeRecorded) {
  testing::write_file(source_ / "top.txt", "hello");
  state_->store.poison();

  run();
  EXPECT_EQ(steps_of("top.txt").back(), (std::tuple<std::string, std::uint64_t, std::uint64_t>{"done", 5, 5}));
  EXPECT_EQ(statuses().back(), status("error", 1, 1, R"("state")"));
  EXPECT_FALSE(fs::exists(home_.config() / "backups.json"));
}

TEST_F(BackupRunTest, OnlyAHaveListNamingTheHashCountsAsHeld) {
  const std::string base = testing::test_service().api_base;
  testing::write_file(source_ / "f.txt", "content");
  const std::string hash = *hash_file(source_ / "f.txt");
  EXPECT_FALSE(backup_have(base, account_.token, hash));

  const auto uploaded = upload_file(base, account_.token, source_ / "f.txt", "f.txt", std::nullopt, {});
  ASSERT_TRUE(uploaded);
  set_dedup_key(base, account_.token, uploaded->id, hash);
  EXPECT_TRUE(backup_have(base, account_.token, hash));

  const std::vector<json> replies = {json{{"have", json::array()}}, json{{"have", {"0" + hash.substr(1)}}},
                                     json::object(), json{{"have", hash}}, json("not an object")};
  for (const auto& reply : replies) {
    testing::add_fault({{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"status", 200}, {"body", reply}});
    EXPECT_FALSE(backup_have(base, account_.token, hash)) << reply.dump();
  }
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"rawBody", "{\"have\": ["}});
  EXPECT_FALSE(backup_have(base, account_.token, hash)) << "a body that is not JSON";
  testing::add_fault({{"token", account_.token}, {"path", "/api/storage/backup/have"}, {"status", 500}});
  EXPECT_FALSE(backup_have(base, account_.token, hash)) << "an error status";
}

}  // namespace
}  // namespace lumen
