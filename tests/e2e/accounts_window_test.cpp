// Two accounts on one computer through the real window: the second sees none of the first's place,
// figures or backup state, and its own backup run sends to its own cloud; each keeps its own sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "core/api_call.hpp"
#include "core/http_client.hpp"
#include "core/remote_folders.hpp"
#include "e2e/answered_dialogs.hpp"

namespace lumen::e2e {
namespace {

nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

// The meta line of the backed-up folder's card once it starts with `start`.
std::string backup_meta_starting(const std::string& start) {
  return R"((() => {
      const card = [...document.querySelectorAll(".bk-card")].find((c) => c.querySelector(".bk-name")?.textContent === "Keep");
      const text = card?.querySelector(".bk-meta")?.textContent;
      return text?.startsWith()" +
         nlohmann::json(start).dump() + R"() && text;
    })())";
}

constexpr const char* kFigures = R"(document.querySelector(".sm-used")?.textContent ?? null)";

class TwoAccounts : public AnsweredDialogsWindow {
 protected:
  void SetUp() override {
    AnsweredDialogsWindow::SetUp();
    if (HasFatalFailure()) return;
    first_ = account_with_file("Notes.txt");
    const auto work = find_or_create_folder(default_api_base(), first_.token, std::nullopt, "Work");
    ASSERT_TRUE(work.has_value());
    testing::write_file(home_ / "to-upload" / "Plan.txt", std::string(5000, 'p'));
    ASSERT_TRUE(upload_file(default_api_base(), first_.token, home_ / "to-upload" / "Plan.txt", "Plan.txt", *work, {}));
    second_ = account_with_file("Second.txt");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) testing::write_file(home_ / "Keep" / name, name);
  }

  void open(const std::string& page) { click("//nav[@aria-label='Navigation']//button[normalize-space()='" + page + "']"); }

  std::size_t object_requests(const testing::Account& account, const std::string& method) {
    const auto log = testing::request_log({.token = account.token, .origin = "object"});
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.method == method; }));
  }
  std::size_t uploads_of(const testing::Account& account) { return object_requests(account, "PUT"); }

  // Turns sync on from the Sync page and waits for the pass to bring `there` down and end.
  void turn_on_sync_until(const std::filesystem::path& there) {
    open("Sync");
    click("//button[normalize-space()='Turn on Sync']");
    EXPECT_EQ(wait_for(kSyncEnded, 60000), resolved("Up to date")) << shows();
    EXPECT_TRUE(std::filesystem::exists(there)) << there;
  }

  // The status once a pass has ended, without the time of day an up-to-date status names.
  static constexpr const char* kSyncEnded = R"((() => {
      const text = document.querySelector(".sync-status")?.textContent;
      const ready = [...document.querySelectorAll("button")].some((b) => b.textContent === "Sync now");
      return ready && text && text.replace(/^Up to date as of \S.*$/, "Up to date");
    })())";

  // (name, size) of each cloud file in the account's Backups/Keep.
  static std::vector<std::pair<std::string, std::uint64_t>> kept_in_cloud(const testing::Account& account) {
    const auto backups = find_or_create_folder(default_api_base(), account.token, std::nullopt, "Backups");
    const auto keep = find_or_create_folder(default_api_base(), account.token, backups.value(), "Keep");
    auto client = make_http_client();
    const auto listing = fetch_record(
        *client,
        api_request(HttpMethod::get, default_api_base(), "/storage/browse?folderId=" + keep.value(),
                    bearer_value(account.token)),
        [](std::string_view body) -> std::expected<nlohmann::json, ErrorKind> { return nlohmann::json::parse(body); });
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (const auto& file : listing.value()["files"]) files.emplace_back(file["name"], file["size"]);
    std::sort(files.begin(), files.end());
    return files;
  }

  // Changes a.txt, backs up now and waits until the cloud's a.txt has the new size.
  std::vector<std::pair<std::string, std::uint64_t>> change_and_back_up(const testing::Account& account,
                                                                       const std::string& content) {
    testing::write_file(home_ / "Keep" / "a.txt", content);
    click("//button[normalize-space()='Back up now']");
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (int tries = 0; tries < 300; ++tries) {
      files = kept_in_cloud(account);
      const bool sent = std::any_of(files.begin(), files.end(),
                                    [&](const auto& file) { return file.first == "a.txt" && file.second == content.size(); });
      if (sent) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return files;
  }

  testing::Account first_;
  testing::Account second_;
};

TEST_F(TwoAccounts, TheSecondSeesNoneOfTheFirstsPlaceFiguresOrBackupsAndItsRunUploadsToIt) {
  sign_in_with_password(first_.email, first_.password);
  expect_signed_in_showing(first_.email, "Notes.txt");
  answer_next_dialog({(home_ / "Keep").string()});
  open("Backups");
  click("//button[normalize-space()='Back up a folder']");
  ASSERT_EQ(wait_for(backup_meta_starting("Up to date"), 60000).value("ok", false), true) << shows();
  open("My files");
  click("//div[@role='row']//button[normalize-space()='Work']");
  ASSERT_EQ(wait_for(R"(document.querySelector('[aria-label="Items"]')?.textContent.includes("Plan.txt"))"), resolved(true)) << shows();
  const auto first_figures = wait_for(kFigures);
  ASSERT_NE(first_figures, resolved(nullptr)) << shows();
  testing::reset_log();

  sign_out_and_in_as(second_);
  expect_signed_in_showing(second_.email, "Second.txt");
  EXPECT_NE(run(kFigures), first_figures) << "the first account's usage showed to the second";
  const auto second_figures = wait_for(kFigures);
  EXPECT_EQ(second_figures.value("ok", false), true) << shows();
  EXPECT_NE(second_figures, first_figures);

  open("Backups");
  EXPECT_EQ(wait_for(backup_meta_starting("Not backed up yet")), resolved("Not backed up yet")) << shows();
  click("//button[normalize-space()='Back up now']");
  EXPECT_EQ(wait_for(backup_meta_starting("Up to date"), 60000), resolved("Up to date · 3 files · 15 B · backed up just now"))
      << shows();
  EXPECT_EQ(uploads_of(second_), 3u);
  EXPECT_EQ(uploads_of(first_), 0u);

  // A changed file backed up twice stays one cloud file, holding the newest content.
  change_and_back_up(second_, "a, changed");
  const auto after = change_and_back_up(second_, "a, changed once more");
  EXPECT_EQ(after, (std::vector<std::pair<std::string, std::uint64_t>>{{"a.txt", 20}, {"b.txt", 5}, {"c.txt", 5}}));
}

// Each account's sync waits as it was left while another account syncs its own folder: signing
// in again finds it on, with its folder, and a pass brings nothing down again.
TEST_F(TwoAccounts, EachAccountFindsItsSyncAsItLeftItWhenItSignsInAgain) {
  const auto first_folder = home_ / "Lumenhold Drive";
  sign_in_with_password(first_.email, first_.password);
  expect_signed_in_showing(first_.email, "Notes.txt");
  turn_on_sync_until(first_folder / "Work" / "Plan.txt");

  sign_out_and_in_as(second_);
  expect_signed_in_showing(second_.email, "Second.txt");
  turn_on_sync_until(home_ / ("Lumenhold Drive (" + second_.email + ")") / "Second.txt");

  sign_out_and_in_as(first_);
  expect_signed_in_showing(first_.email, "Notes.txt");
  open("Sync");
  EXPECT_EQ(wait_for(kSyncEnded), resolved("Sync now to check for changes")) << shows();
  EXPECT_EQ(run(R"(document.querySelector(".sync-section .bk-name")?.title ?? null)"), resolved(first_folder.string()))
      << shows();
  testing::reset_log();
  click("//button[normalize-space()='Sync now']");
  EXPECT_EQ(wait_for(kSyncEnded, 60000), resolved("Up to date")) << shows();
  EXPECT_EQ(object_requests(first_, "GET"), 0u) << "the pass downloaded again";
  EXPECT_EQ(object_requests(first_, "PUT"), 0u);
  EXPECT_FALSE(std::filesystem::exists(first_folder / "Notes (cloud copy).txt"));
}

}  // namespace
}  // namespace lumen::e2e
