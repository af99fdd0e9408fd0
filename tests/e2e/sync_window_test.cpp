// The sync folder through the real window: turning sync on, changes both ways, a cloud rename,
// a deselected folder, Change what syncs during a slow pass and the on-demand drive, against the
// stand-in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/api_call.hpp"
#include "core/items.hpp"
#include "core/remote_folders.hpp"
#include "core/transfer/replace.hpp"
#include "e2e/answered_dialogs.hpp"

namespace lumen::e2e {
namespace {

nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

// The id the kernel gave the mount at `point`, which a new mount there never has.
std::optional<std::string> mount_id_of(const std::filesystem::path& point) {
  std::istringstream table(testing::read_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, where;
    fields >> id >> parent >> device >> root >> where;
    // The table writes a space in a path as \040.
    for (auto at = where.find("\\040"); at != std::string::npos; at = where.find("\\040", at + 1)) where.replace(at, 4, " ");
    if (where == point.string()) return id;
  }
  return std::nullopt;
}

// How many times the window asked for the account's storage figures since the log was reset.
std::size_t storage_reads(const std::string& token) {
  const auto log = testing::request_log({.token = token, .origin = "api"});
  return static_cast<std::size_t>(
      std::count_if(log.begin(), log.end(), [](const auto& r) { return r.path.find("/storage/usage") != std::string::npos; }));
}

// Name -> size of the files in one cloud folder (absent: the top).
std::map<std::string, std::uint64_t> cloud_files(const std::string& token, const std::optional<std::string>& folder = {}) {
  auto client = make_http_client();
  if (!client) return {};
  const std::string path = "/storage/browse" + (folder ? "?folderId=" + *folder : std::string());
  const auto body = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), path, bearer_value(token)));
  std::map<std::string, std::uint64_t> files;
  if (!body) {
    ADD_FAILURE() << "browse " << path << " failed: " << static_cast<int>(body.error());
    return files;
  }
  const auto listing = nlohmann::json::parse(*body);
  for (const auto& file : listing.at("files")) {
    files[file.at("name").get<std::string>()] = file.at("size").get<std::uint64_t>();
  }
  return files;
}

std::string cloud_id(const std::string& token, const std::string& name) {
  auto client = make_http_client();
  if (!client) return {};
  const auto body = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), "/storage/browse", bearer_value(token)));
  if (!body) return {};
  const auto listing = nlohmann::json::parse(*body);
  for (const auto& file : listing.at("files")) {
    if (file.at("name") == name) return file.at("id").get<std::string>();
  }
  return {};
}

// Milliseconds of the day of a logged ISO time.
long long day_ms(const std::string& iso) {
  const int hours = std::stoi(iso.substr(11, 2));
  const int minutes = std::stoi(iso.substr(14, 2));
  const double seconds = std::stod(iso.substr(17, 6));
  return (hours * 3600LL + minutes * 60LL) * 1000LL + static_cast<long long>(seconds * 1000);
}

class SyncWindow : public AnsweredDialogsWindow {
 protected:
  void SetUp() override {
    AnsweredDialogsWindow::SetUp();
    if (HasFatalFailure()) return;
    account_ = account_with_file("Notes.txt");
    folder_ = home_ / "Lumenhold Drive";
  }

  void sign_in() {
    sign_in_with_password(account_.email, account_.password);
    expect_signed_in_showing(account_.email, "Notes.txt");
  }

  void upload(const std::string& name, const std::string& content, const std::optional<std::string>& folder = {}) {
    const auto local = home_ / "to-upload" / name;
    testing::write_file(local, content);
    ASSERT_TRUE(upload_file(default_api_base(), account_.token, local, name, folder, {}).has_value()) << name;
  }

  std::string folder_id(const std::string& name) {
    const auto id = find_or_create_folder(default_api_base(), account_.token, std::nullopt, name);
    EXPECT_TRUE(id.has_value()) << name;
    return id.value_or("");
  }

  void button(const std::string& text) { click("//button[normalize-space()='" + text + "']"); }

  void open_sync_page() { click("//nav[@aria-label='Navigation']//button[normalize-space()='Sync']"); }

  // Waits until the test's own condition on the disk or the cloud holds, while the window works.
  template <class Condition>
  bool eventually(Condition condition, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 100) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
  }

  // Signs in, turns sync on and waits for the first pass to bring `there` down.
  bool turn_on_sync_until(const std::filesystem::path& there) {
    sign_in();
    open_sync_page();
    button("Turn on Sync");
    return eventually([&] { return std::filesystem::exists(there); });
  }

  // The status once the pass has ended, without the time of day an up-to-date status names.
  nlohmann::json ended_status() {
    return wait_for(R"((() => {
        const text = document.querySelector(".sync-status")?.textContent;
        const ready = [...document.querySelectorAll("button")].some((b) => b.textContent === "Sync now");
        return ready && text && text.replace(/^Up to date as of \S.*$/, "Up to date");
      })())",
                    30000);
  }

  void expect_up_to_date() { EXPECT_EQ(ended_status(), resolved("Up to date")) << shows(); }

  // A pass that kept both versions of one file says so instead of "Up to date".
  void expect_one_conflict(const std::string& name) {
    EXPECT_EQ(ended_status(), resolved("1 conflict: " + name + " — both versions are kept.")) << shows();
  }

  std::filesystem::path folder_;
  testing::Account account_;
};

// The current content of a cloud file.
std::string cloud_content(const std::string& token, const std::string& id) {
  auto client = make_http_client();
  if (!client) return "";
  const std::string path = "/storage/files/" + id + "/download-url";
  const auto reply = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), path, bearer_value(token)));
  if (!reply) return "";
  return fetch_body(*client, presigned_request(HttpMethod::get, nlohmann::json::parse(*reply).at("url"))).value_or("");
}

TEST_F(SyncWindow, TurnOnSyncDownloadsTheDriveAndChangesOnEitherSideReachTheOther) {
  upload("Old.txt", "to be deleted here\n");
  upload("Plan.txt", "the plan\n", folder_id("Work"));
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Work" / "Plan.txt")) << shows();
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), "made before the app signs in\n");
  EXPECT_EQ(testing::read_file(folder_ / "Work" / "Plan.txt"), "the plan\n");
  EXPECT_EQ(testing::read_file(folder_ / "Old.txt"), "to be deleted here\n");
  expect_up_to_date();

  const std::string edited = "edited on this computer, and longer than before\n";
  testing::write_file(folder_ / "Notes.txt", edited);
  testing::write_file(folder_ / "New here.txt", "new\n");
  std::filesystem::remove(folder_ / "Old.txt");
  button("Sync now");
  const std::map<std::string, std::uint64_t> expected{{"Notes.txt", edited.size()}, {"New here.txt", 4}};
  EXPECT_TRUE(eventually([&] { return cloud_files(account_.token) == expected; })) << shows();
  EXPECT_EQ(ended_status(), resolved("Moved 1 file deleted on this computer to your Lumenhold Drive's Trash.")) << shows();

  ASSERT_TRUE(rename_item(default_api_base(), account_.token, cloud_id(account_.token, "Notes.txt"), "Renamed.txt", false));
  button("Sync now");
  EXPECT_TRUE(eventually([&] {
    return std::filesystem::exists(folder_ / "Renamed.txt") && !std::filesystem::exists(folder_ / "Notes.txt");
  })) << shows();
  expect_up_to_date();
  EXPECT_EQ(testing::read_file(folder_ / "Renamed.txt"), edited);
  EXPECT_EQ(cloud_files(account_.token), (std::map<std::string, std::uint64_t>{{"Renamed.txt", edited.size()}, {"New here.txt", 4}}));
}

TEST_F(SyncWindow, AnUntrackedLocalFileOfTheSameSizeButOtherBytesIsKeptAndSentNeverReplaced) {
  const std::string cloud_text = "made before the app signs in\n";
  std::string mine = cloud_text;
  mine[0] = 'M';
  testing::write_file(folder_ / "Notes.txt", mine);
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes (cloud copy).txt")) << shows();
  expect_one_conflict("Notes.txt");
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), mine);
  EXPECT_EQ(testing::read_file(folder_ / "Notes (cloud copy).txt"), cloud_text);
  const std::string id = cloud_id(account_.token, "Notes.txt");
  EXPECT_EQ(cloud_content(account_.token, id), mine);

  // A later cloud edit comes down over the synced file, which was sent first; the cloud's first
  // text stays in the kept copy.
  const std::string edit = "edited in the cloud afterwards\n";
  testing::write_file(home_ / "to-upload" / "edit.txt", edit);
  ASSERT_TRUE(replace_file(default_api_base(), account_.token, id, home_ / "to-upload" / "edit.txt", "Notes.txt", {}));
  button("Sync now");
  EXPECT_TRUE(eventually([&] { return testing::read_file(folder_ / "Notes.txt") == edit; })) << shows();
  expect_up_to_date();
  EXPECT_EQ(testing::read_file(folder_ / "Notes (cloud copy).txt"), cloud_text);
}

TEST_F(SyncWindow, ALinkInsideTheSyncFolderIsNeverWrittenThrough) {
  const auto elsewhere = home_ / "elsewhere";
  testing::write_file(elsewhere / "plan.txt", "outside the sync folder\n");
  std::filesystem::create_directories(folder_);
  std::filesystem::create_directory_symlink(elsewhere, folder_ / "linkdir");
  const auto linkdir = folder_id("linkdir");
  upload("plan.txt", "cloud plan\n", linkdir);
  upload("new.txt", "cloud new\n", linkdir);
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  const auto status = ended_status();
  ASSERT_EQ(status["ok"], true) << shows();
  EXPECT_NE(status["value"].get<std::string>().find("could not be downloaded, \"linkdir/"), std::string::npos) << status;
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "linkdir"));
  EXPECT_EQ(testing::read_file(elsewhere / "plan.txt"), "outside the sync folder\n");
  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere)) outside.push_back(entry.path().filename());
  EXPECT_EQ(outside, std::vector<std::string>{"plan.txt"});
}

TEST_F(SyncWindow, ASecondAccountNeverSeesNorReceivesTheFirstAccountsFiles) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  testing::write_file(folder_ / "First only.txt", "the first account's, not yet sent\n");

  const auto second = testing::create_account();
  testing::write_file(home_ / "to-upload" / "Second.txt", "the second account's\n");
  ASSERT_TRUE(upload_file(default_api_base(), second.token, home_ / "to-upload" / "Second.txt", "Second.txt", std::nullopt, {}));
  sign_out_and_in_as(second);
  EXPECT_EQ(wait_for(R"(!document.querySelector('[role="dialog"][aria-label="Sign in"]') && document.querySelector(".side .who-email")?.textContent)",
                     20000),
            resolved(second.email))
      << shows();
  open_sync_page();
  EXPECT_EQ(wait_for(R"(document.body.innerText.includes("Set up your Lumenhold Drive"))"), resolved(true)) << shows();
  button("Turn on Sync");
  std::string email = second.email;
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto theirs = home_ / ("Lumenhold Drive (" + email + ")");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(theirs / "Second.txt"); })) << shows();
  expect_up_to_date();
  EXPECT_FALSE(std::filesystem::exists(theirs / "Notes.txt"));
  EXPECT_FALSE(std::filesystem::exists(theirs / "First only.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Second.txt"));
  EXPECT_EQ(cloud_files(second.token), (std::map<std::string, std::uint64_t>{{"Second.txt", 21}}));
  EXPECT_EQ(cloud_files(account_.token), (std::map<std::string, std::uint64_t>{{"Notes.txt", 29}}));
  EXPECT_EQ(testing::read_file(folder_ / "First only.txt"), "the first account's, not yet sent\n");
}

TEST_F(SyncWindow, AFolderTakenOutOfTheSelectionLeavesThePCAndStaysInTheCloud) {
  const auto keep = folder_id("Keep");
  const auto drop = folder_id("Drop");
  upload("kept.txt", "kept\n", keep);
  upload("dropped.txt", "dropped\n", drop);
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Drop" / "dropped.txt")) << shows();
  expect_up_to_date();

  button("Change what syncs");
  click("//label[contains(., 'Only what I choose')]");
  click("//label[normalize-space()='Keep']/input");
  answer_next_dialog("Yes");
  button("Save");
  ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(folder_ / "Drop" / "dropped.txt"); })) << shows();
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Keep" / "kept.txt"));
  EXPECT_EQ(cloud_files(account_.token, drop), (std::map<std::string, std::uint64_t>{{"dropped.txt", 8}}));
  EXPECT_EQ(ended_status(), resolved("Removed 2 files from this computer (kept in your Lumenhold Drive).")) << shows();
  EXPECT_EQ(wait_for(R"(document.querySelector(".bk-meta")?.textContent.endsWith("1 folder"))"), resolved(true)) << shows();
}

TEST_F(SyncWindow, ChangeWhatSyncsDuringASlowPassStopsItBeforeTheNextOneStarts) {
  const auto work = folder_id("Work");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) upload(name, std::string("file ") + name + "\n", work);
  constexpr int kDelayMs = 1500;
  testing::add_fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"delayMs", kDelayMs}, {"times", 10},
                      {"token", account_.token}});
  sign_in();
  open_sync_page();
  testing::reset_log();
  button("Turn on Sync");
  ASSERT_EQ(wait_for(R"(document.querySelector(".sync-status")?.textContent.startsWith("Downloading"))", 30000)["ok"], true)
      << shows();

  button("Change what syncs");
  answer_next_dialog("Yes");
  button("Save");
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(folder_ / "Work" / "c.txt") && std::filesystem::exists(folder_ / "Work" / "a.txt") &&
           std::filesystem::exists(folder_ / "Work" / "b.txt") && std::filesystem::exists(folder_ / "Notes.txt");
  }, 60000)) << shows();
  expect_up_to_date();

  // One pass at a time: each download begins only after the one before it has been answered.
  std::vector<long long> downloads;
  for (const auto& request : testing::request_log({.token = account_.token, .origin = "object"})) {
    if (request.method == "GET") downloads.push_back(day_ms(request.time));
  }
  ASSERT_GE(downloads.size(), 4u);
  std::sort(downloads.begin(), downloads.end());
  for (std::size_t i = 1; i < downloads.size(); ++i) {
    EXPECT_GE(downloads[i] - downloads[i - 1], kDelayMs - 100) << "downloads " << i - 1 << " and " << i << " overlap";
  }
  testing::clear_faults(account_.token);
}

// Saves the user makes while a pass runs: the stand-in holds a download back, and the test saves
// while it is held, at the moment each case names.
class SyncWhileTheUserWorks : public SyncWindow {
 protected:
  void SetUp() override {
    SyncWindow::SetUp();
    if (HasFatalFailure()) return;
    notes_id_ = cloud_id(account_.token, "Notes.txt");
  }

  void TearDown() override {
    testing::clear_faults(account_.token);
    SyncWindow::TearDown();
  }

  void edit_in_the_cloud(const std::string& id, const std::string& name, const std::string& content) {
    const auto source = home_ / "to-upload" / name;
    testing::write_file(source, content);
    ASSERT_TRUE(replace_file(default_api_base(), account_.token, id, source, name, {}).has_value()) << name;
  }

  // The download that comes after `skip` others is held back for `ms`.
  void hold_a_download(int skip, int ms) {
    testing::add_fault({{"origin", "object"}, {"method", "GET"}, {"path", "*"}, {"delayMs", ms}, {"skip", skip},
                        {"times", 1}, {"token", account_.token}});
  }

  bool download_requested() {
    const auto log = testing::request_log({.token = account_.token, .origin = "object"});
    return std::any_of(log.begin(), log.end(), [](const auto& request) { return request.method == "GET"; });
  }

  std::string notes_id_;
};

TEST_F(SyncWhileTheUserWorks, AnEditSavedJustAfterItsDownloadGoesUp) {
  upload("Plan.txt", "the plan\n");
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Plan.txt")) << shows();
  expect_up_to_date();
  edit_in_the_cloud(notes_id_, "Notes.txt", "edited in the cloud\n");
  edit_in_the_cloud(cloud_id(account_.token, "Plan.txt"), "Plan.txt", "the plan, edited in the cloud\n");
  hold_a_download(1, 5000);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return testing::read_file(folder_ / "Notes.txt") == "edited in the cloud\n"; })) << shows();
  const std::string mine = "edited in the cloud, then here while the pass went on\n";
  testing::write_file(folder_ / "Notes.txt", mine);
  EXPECT_TRUE(eventually([&] { return cloud_content(account_.token, notes_id_) == mine; })) << shows();
  expect_up_to_date();
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), mine);
}

TEST_F(SyncWhileTheUserWorks, AnEditSavedWhileItsDownloadRunsIsKeptAndTheCloudVersionBesideIt) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  const std::string theirs = "edited in the cloud\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  testing::reset_log();
  hold_a_download(0, 4000);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return download_requested(); })) << shows();
  const std::string mine = "edited here while the download ran\n";
  testing::write_file(folder_ / "Notes.txt", mine);
  EXPECT_TRUE(eventually([&] {
    return cloud_content(account_.token, notes_id_) == mine &&
           cloud_content(account_.token, cloud_id(account_.token, "Notes (cloud copy).txt")) == theirs;
  })) << shows();
  expect_one_conflict("Notes.txt");
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), mine);
  EXPECT_EQ(testing::read_file(folder_ / "Notes (cloud copy).txt"), theirs);
}

TEST_F(SyncWhileTheUserWorks, ASameSizeSaveWithinTheSecondOfTheDownloadGoesUp) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  const std::string theirs = "edited in the cloud\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return testing::read_file(folder_ / "Notes.txt") == theirs; })) << shows();
  expect_up_to_date();

  // Same size, same second: only the nanoseconds differ from what the download wrote.
  const auto path = folder_ / "Notes.txt";
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  const std::string mine = "EDITED IN THE CLOUD\n";
  testing::write_file(path, mine);
  timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_nsec = before.st_mtim.tv_nsec == 999999999 ? 999999998 : before.st_mtim.tv_nsec + 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  button("Sync now");
  EXPECT_TRUE(eventually([&] { return cloud_content(account_.token, notes_id_) == mine; })) << shows();
  expect_up_to_date();
}

// Another computer's versions: a replacement landing while this one's uploads, or just after it, a
// version read that fails before or after an upload, a cloud save between the feed read and its
// download, a cloud edit meeting a deletion here.
class AnotherComputersVersion : public SyncWhileTheUserWorks {
 protected:
  // The request that comes after `skip` others like it is held back for `ms`.
  void hold(const std::string& origin, const std::string& method, const std::string& path, int ms, int skip = 0) {
    testing::add_fault({{"origin", origin}, {"method", method}, {"path", path}, {"delayMs", ms}, {"skip", skip},
                        {"times", 1}, {"token", account_.token}});
  }

  // The next GET of `path` on the API answers 500, after `delay_ms`.
  void fail_next_read(const std::string& path, int delay_ms = 0) {
    testing::add_fault({{"origin", "api"}, {"method", "GET"}, {"path", path}, {"status", 500}, {"delayMs", delay_ms},
                        {"times", 1}, {"token", account_.token}});
  }

  // The content of the cloud file of that name at the top; none when there is no such live file.
  std::optional<std::string> cloud_text(const std::string& name) {
    const auto id = cloud_id(account_.token, name);
    if (id.empty()) return std::nullopt;
    return cloud_content(account_.token, id);
  }

  std::optional<std::uint64_t> cloud_size(const std::string& name) {
    const auto files = cloud_files(account_.token);
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return found->second;
  }

  bool requested(const std::string& origin, const std::string& method, const std::string& path_part) {
    const auto log = testing::request_log({.token = account_.token, .origin = origin});
    return std::any_of(log.begin(), log.end(), [&](const auto& request) {
      return request.method == method && request.path.find(path_part) != std::string::npos;
    });
  }

  void synced() {
    button("Sync now");
    expect_up_to_date();
  }

  // The pass under way has ended; when it left `file` without `content` here or said anything but
  // "Up to date", one more pass runs, which must end up to date.
  void in_step_within_one_more_pass(const std::string& file, const std::string& content) {
    const auto first = ended_status();
    if (first == resolved("Up to date") && testing::read_file(folder_ / file) == content) return;
    std::cout << "[ info ] the pass ended with " << first.dump() << "; one more runs\n";
    synced();
  }
};

TEST_F(AnotherComputersVersion, ItsReplacementLandingWhileThisOneUploadsIsKeptBesideIt) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  const std::string mine = "saved on this computer\n";
  testing::write_file(folder_ / "Notes.txt", mine);
  testing::reset_log();
  hold("object", "PUT", "*", 4000);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return requested("object", "PUT", "/"); })) << shows();
  const std::string theirs = "saved on another computer meanwhile\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  expect_one_conflict("Notes.txt");
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), mine);
  EXPECT_EQ(testing::read_file(folder_ / "Notes (cloud copy).txt"), theirs);
  synced();
  EXPECT_EQ(cloud_content(account_.token, notes_id_), mine);
  EXPECT_EQ(cloud_content(account_.token, cloud_id(account_.token, "Notes (cloud copy).txt")), theirs);
}

TEST_F(AnotherComputersVersion, ASameSizeEditThereAfterAFailedVersionReadComesDown) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  testing::write_file(folder_ / "Notes.txt", "saved here\n");
  // The read before the replacement answers; those after it fail.
  testing::add_fault({{"origin", "api"}, {"method", "GET"}, {"path", "*/versions"}, {"status", 500}, {"skip", 1},
                      {"times", 10}, {"token", account_.token}});
  button("Sync now");
  // The look after the replacement is owed, and said, not passed off as "Up to date".
  EXPECT_EQ(ended_status(), resolved("1 change sent to your Lumenhold Drive could not be checked yet; the next sync checks it."))
      << shows();
  testing::clear_faults(account_.token);
  // The same size as what went up from here.
  const std::string theirs = "SAVED HERE\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  synced();
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), theirs);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Notes (cloud copy).txt"));
}

TEST_F(AnotherComputersVersion, ACloudSaveBeforeItsDownloadIsRecordedAsTheVersionThatCameDown) {
  upload("Plan.txt", "the plan\n");
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Plan.txt")) << shows();
  expect_up_to_date();
  edit_in_the_cloud(notes_id_, "Notes.txt", "second\n");
  testing::reset_log();
  hold("api", "GET", "*/download-url", 4000);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return requested("api", "GET", "/download-url"); })) << shows();
  // No longer than the version the feed told of, past which the download stops.
  const std::string third = "third\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", third);
  expect_up_to_date();
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), third);

  std::filesystem::remove(folder_ / "Notes.txt");
  button("Sync now");
  EXPECT_EQ(ended_status(), resolved("Moved 1 file deleted on this computer to your Lumenhold Drive's Trash.")) << shows();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Notes.txt"));
  EXPECT_EQ(cloud_files(account_.token), (std::map<std::string, std::uint64_t>{{"Plan.txt", 9}}));
}

TEST_F(AnotherComputersVersion, ASaveThereWhileTheVersionReadBeforeAReplacementFailsIsKeptBesideIt) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  const std::string mine = "saved on this computer\n";
  testing::write_file(folder_ / "Notes.txt", mine);
  testing::reset_log();
  fail_next_read("*/versions", 4000);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return requested("api", "GET", "/versions"); })) << shows();
  // While the read is still unanswered.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string theirs = "saved on another computer while the read hung\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  EXPECT_EQ(ended_status(), resolved("1 change on this computer could not be sent to your Lumenhold Drive; the next sync tries again."))
      << shows();
  EXPECT_EQ(cloud_content(account_.token, notes_id_), theirs) << "the replacement went up over a version it had not seen";

  button("Sync now");
  expect_one_conflict("Notes.txt");
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), mine);
  EXPECT_EQ(testing::read_file(folder_ / "Notes (cloud copy).txt"), theirs);
  synced();
  EXPECT_EQ(cloud_content(account_.token, notes_id_), mine);
  EXPECT_EQ(cloud_text("Notes (cloud copy).txt"), theirs);
}

TEST_F(AnotherComputersVersion, ACloudSaveAfterTheFeedWasReadOutlivesADeletionHere) {
  upload("Plan.txt", "the plan\n");
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Plan.txt")) << shows();
  expect_up_to_date();
  // Plan.txt's download holds the pass after the feed was read.
  const std::string plan = "the plan, edited in the cloud\n";
  edit_in_the_cloud(cloud_id(account_.token, "Plan.txt"), "Plan.txt", plan);
  std::filesystem::remove(folder_ / "Notes.txt");
  testing::reset_log();
  hold("api", "GET", "*/download-url", 4000);
  button("Sync now");
  ASSERT_TRUE(eventually([&] { return requested("api", "GET", "/download-url"); })) << shows();
  const std::string theirs = "saved on another computer after the feed was read\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  in_step_within_one_more_pass("Notes.txt", theirs);
  EXPECT_EQ(cloud_text("Notes.txt"), theirs) << "the save was deleted";
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), theirs);
  EXPECT_EQ(testing::read_file(folder_ / "Plan.txt"), plan);
}

// Each row of a table names its own test.
template <class Row>
std::string named_row(const ::testing::TestParamInfo<Row>& row) {
  return row.param.name;
}

// This computer's bytes have just gone up when another computer saves as many other bytes over them.
struct SaveJustAfterAnUpload {
  std::string name;
  std::string file;
  // The name of the file's cloud copy, which must not hold this computer's own bytes.
  std::string copy;
  // The versions reads of the pass before the one that follows the upload.
  int reads_before;
};

void PrintTo(const SaveJustAfterAnUpload& row, std::ostream* out) { *out << row.name; }

class ASameSizeSaveThereJustAfterThisOnesUpload : public AnotherComputersVersion,
                                                  public ::testing::WithParamInterface<SaveJustAfterAnUpload> {};

TEST_P(ASameSizeSaveThereJustAfterThisOnesUpload, IsNotTakenForThisComputersOwnAndComesDown) {
  const auto& row = GetParam();
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();
  const std::string mine = "from this PC\n";
  const std::string theirs = "from that PC\n";
  ASSERT_EQ(mine.size(), theirs.size());
  testing::write_file(folder_ / row.file, mine);
  hold("api", "GET", "*/versions", 5000, row.reads_before);
  button("Sync now");
  // The upload is confirmed, and the versions read after it held.
  ASSERT_TRUE(eventually([&] { return cloud_size(row.file) == mine.size(); })) << shows();
  edit_in_the_cloud(cloud_id(account_.token, row.file), row.file, theirs);
  in_step_within_one_more_pass(row.file, theirs);
  EXPECT_NE(testing::read_file(folder_ / row.copy), mine) << "this computer's own bytes were kept as the cloud's";
  EXPECT_NE(cloud_text(row.copy), mine) << "this computer's own bytes were kept as the cloud's";
  EXPECT_EQ(testing::read_file(folder_ / row.file), theirs);
  EXPECT_EQ(cloud_text(row.file), theirs);
}

INSTANTIATE_TEST_SUITE_P(AnotherComputersVersion, ASameSizeSaveThereJustAfterThisOnesUpload,
                         ::testing::Values(SaveJustAfterAnUpload{"OverAReplacement", "Notes.txt", "Notes (cloud copy).txt", 1},
                                           SaveJustAfterAnUpload{"OverANewFile", "New.txt", "New (cloud copy).txt", 0}),
                         named_row<SaveJustAfterAnUpload>);

// Notes.txt is deleted, or renamed, here while it is edited in the cloud.
struct GoneHere {
  std::string name;
  std::optional<std::string> renamed_to;
};

void PrintTo(const GoneHere& row, std::ostream* out) { *out << row.name; }

class ACloudEditWhoseDownloadFails : public AnotherComputersVersion, public ::testing::WithParamInterface<GoneHere> {};

TEST_P(ACloudEditWhoseDownloadFails, IsNotSentToTheTrashByAChangeHereAndComesDownNextTime) {
  const auto& row = GetParam();
  // A folder left with no file at all sends no deletion (a safety guard): Plan.txt stays.
  upload("Plan.txt", "the plan\n");
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Plan.txt")) << shows();
  expect_up_to_date();
  const auto old = testing::read_file(folder_ / "Notes.txt");
  if (row.renamed_to) std::filesystem::rename(folder_ / "Notes.txt", folder_ / *row.renamed_to);
  else std::filesystem::remove(folder_ / "Notes.txt");
  const std::string theirs = "edited in the cloud\n";
  edit_in_the_cloud(notes_id_, "Notes.txt", theirs);
  testing::reset_log();
  fail_next_read("*/download-url");
  button("Sync now");
  EXPECT_EQ(ended_status(), resolved("\"Notes.txt\" could not be downloaded; the next sync tries again.")) << shows();
  EXPECT_FALSE(requested("api", "DELETE", "/storage/files/")) << "the cloud edit was deleted";
  EXPECT_EQ(cloud_text("Notes.txt"), theirs);

  synced();
  EXPECT_EQ(testing::read_file(folder_ / "Notes.txt"), theirs);
  std::map<std::string, std::uint64_t> in_the_cloud{{"Notes.txt", theirs.size()}, {"Plan.txt", 9}};
  if (row.renamed_to) {
    EXPECT_EQ(testing::read_file(folder_ / *row.renamed_to), old);
    in_the_cloud[*row.renamed_to] = old.size();
  }
  EXPECT_EQ(cloud_files(account_.token), in_the_cloud);
}

INSTANTIATE_TEST_SUITE_P(AnotherComputersVersion, ACloudEditWhoseDownloadFails,
                         ::testing::Values(GoneHere{"WhenDeletedHere", std::nullopt}, GoneHere{"WhenRenamedHere", "Renamed.txt"}),
                         named_row<GoneHere>);

TEST_F(SyncWindow, TheOnDemandDriveTurnsOnInItsFolderStaysMountedAndTurnsOff) {
  ASSERT_TRUE(turn_on_sync_until(folder_ / "Notes.txt")) << shows();
  expect_up_to_date();

  const auto drive = home_ / "Lumenhold Drives" / "E";
  click("//select/option[normalize-space()='~/Lumenhold Drives/E']");
  button("Turn on");
  EXPECT_EQ(wait_for(R"([...document.querySelectorAll(".bk-name")].some((n) => n.textContent === "On in ~/Lumenhold Drives/E"))", 30000),
            resolved(true))
      << shows();
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(drive / "Notes.txt"); })) << shows();
  const auto config = testing::read_file(home_ / "config" / "com.lumenhold.drive" / "client.json");
  EXPECT_NE(config.find(R"("lh:vfs:letter":"E")"), std::string::npos) << config;

  // A shell sitting in the drive while the window reads the storage figures for the first time
  // since the drive came on: the drive it is in must stay the one mounted.
  const int inside = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(inside, 0);
  const auto mounted = mount_id_of(drive);
  ASSERT_TRUE(mounted.has_value());
  testing::reset_log();
  click("//nav[@aria-label='Navigation']//button[normalize-space()='My files']");
  EXPECT_TRUE(eventually([&] { return storage_reads(account_.token) > 0; })) << shows();
  const auto still_there = [&] {
    struct stat seen {};
    return ::fstatat(inside, "Notes.txt", &seen, 0) == 0 && mount_id_of(drive) == mounted;
  };
  // A remount took effect within 2 s of that read; the drive must hold well past that.
  for (int held = 0; held < 30; ++held) {
    ASSERT_TRUE(still_there()) << "the drive was mounted again after " << held * 100 << " ms\n" << shows();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(inside);

  // A file written through the drive counts at once in the storage meter, with no other view
  // opened and the window left as it was: on the page the drive was turned on from.
  open_sync_page();
  const std::string used = R"(document.querySelector(".sm-used b")?.textContent)";
  const auto before = wait_for(used);
  testing::write_file(drive / "Written.bin", std::string(25 * 1024, 'w'));
  EXPECT_EQ(wait_for(used + " !== " + before["value"].dump() + " && " + used, 20000)["ok"], true)
      << "the meter stayed at " << before.dump() << "\n" << shows();

  button("Turn off");
  EXPECT_EQ(wait_for(R"([...document.querySelectorAll(".bk-name")].some((n) => n.textContent === "Not turned on"))"), resolved(true))
      << shows();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(drive / "Notes.txt"); })) << shows();
}

}  // namespace
}  // namespace lumen::e2e
