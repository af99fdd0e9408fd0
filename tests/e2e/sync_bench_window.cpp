// The sync benchmark (bench/sync.sh runs it; it is disabled in the test runs): in the real window
// against the stand-in, a first pass over small cloud files (20 folders of 1,000 unless
// LUMEN_BENCH_SYNC_FOLDERS and LUMEN_BENCH_SYNC_FILES say otherwise), then a pass with no changes
// against a bare scan_dir of the same folder, and the same files again through the download
// command alone, one after another, in one run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/api_call.hpp"
#include "core/remote_folders.hpp"
#include "e2e/sign_in_steps.hpp"

namespace lumen::e2e {
namespace {

constexpr int kFileSize = 64;

int from_env(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

const int kFolders = from_env("LUMEN_BENCH_SYNC_FOLDERS", 20);
const int kFilesPerFolder = from_env("LUMEN_BENCH_SYNC_FILES", 1000);

class SyncBench : public SignInWindow {
 protected:
  void seed(const testing::Account& account) {
    for (int folder = 0; folder < kFolders; ++folder) {
      const auto id = find_or_create_folder(default_api_base(), account.token, std::nullopt, "Bench " + std::to_string(folder));
      ASSERT_TRUE(id.has_value());
      folder_ids_.push_back(*id);
      nlohmann::json files = nlohmann::json::array();
      for (int file = 0; file < kFilesPerFolder; ++file) {
        files.push_back({{"name", "file-" + std::to_string(file) + ".txt"}, {"size", kFileSize}});
      }
      testing::control("POST", "/files", {{"token", account.token}, {"folderId", *id}, {"files", files}});
    }
  }

  // Clicks the button in the page itself and answers the milliseconds until the pass it starts
  // has ended (Sync now is offered again and the status is final). The page keeps the figure, and
  // the test asks for it in short calls: a pass can outlast the driver's script time-out.
  double timed_pass(const std::string& label, int timeout_ms) {
    const auto started = run(R"((() => {
        window.__passResult = null;
        const find = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
        const started = performance.now();
        let seen_running = false;
        const check = () => {
          const status = document.querySelector(".sync-status")?.textContent ?? "";
          if (find("Cancel") || status.endsWith("…")) seen_running = true;
          if (find("Sync now") && !status.endsWith("…") && (seen_running || performance.now() - started > 100)) {
            observer.disconnect();
            window.__passResult = status.startsWith("Up to date as of ") ? performance.now() - started : "ended with: " + status;
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, {subtree: true, childList: true, characterData: true});
        find()" + nlohmann::json(label).dump() + R"().click();
        return true;
      })())");
    EXPECT_EQ(started, (nlohmann::json{{"ok", true}, {"value", true}})) << started.dump();
    for (int waited = 0; waited < timeout_ms; waited += 200) {
      const auto result = run("window.__passResult");
      const auto value = result.value("value", nlohmann::json());
      if (value.is_number()) return value.get<double>();
      if (value.is_string()) {
        ADD_FAILURE() << value.get<std::string>();
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << label << ": no end after " << timeout_ms << " ms";
    return 0;
  }

  // Every seeded file's id with the path it has below the sync folder, as the pass finds them.
  std::vector<std::pair<std::string, std::string>> seeded_files(const testing::Account& account) {
    std::vector<std::pair<std::string, std::string>> files;
    auto client = make_http_client();
    EXPECT_TRUE(client.has_value());
    if (!client) return files;
    for (int folder = 0; folder < kFolders; ++folder) {
      const auto listing = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), "/storage/browse?folderId=" + folder_ids_[static_cast<std::size_t>(folder)],
                                                           bearer_value(account.token)));
      EXPECT_TRUE(listing.has_value());
      if (!listing) return files;
      const auto parsed = nlohmann::json::parse(*listing);
      for (const auto& file : parsed.at("files")) {
        files.emplace_back(file.at("id").get<std::string>(), "Bench " + std::to_string(folder) + "/" + file.at("name").get<std::string>());
      }
    }
    return files;
  }

  // The files through the pass's download command alone, one after another, each to a path of its
  // own below `root` (a sync folder), as a first pass places them: the milliseconds it took.
  double bare_download_loop_ms(const testing::Account& account, const std::filesystem::path& root) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& [id, rel] : seeded_files(account)) files.push_back({{"id", id}, {"dest", (root / rel).string()}});
    std::filesystem::create_directories(root);
    run("window.__bare = null");
    const auto started = run(R"((() => {
        const files = )" + files.dump() + R"(;
        const started = performance.now();
        (async () => {
          for (const file of files) {
            await window.__lumen.invoke("download_sync", {token: )" + nlohmann::json(account.token).dump() + R"(, fileId: file.id,
              destPath: file.dest, root: )" + nlohmann::json(root.string()).dump() + R"(, expected: null});
          }
          window.__bare = performance.now() - started;
        })().catch((error) => { window.__bare = "failed: " + String(error); });
        return true;
      })())");
    EXPECT_EQ(started.value("ok", false), true) << started.dump();
    for (int waited = 0; waited < 3'600'000; waited += 200) {
      const auto value = run("window.__bare").value("value", nlohmann::json());
      if (value.is_number()) return value.get<double>();
      if (value.is_string()) {
        ADD_FAILURE() << value.get<std::string>();
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ADD_FAILURE() << "the bare download loop did not end";
    return 0;
  }

  std::vector<std::string> folder_ids_;

  double best_scan_ms(const std::string& folder) {
    const auto ms = run(R"((async () => {
        let best = Infinity;
        for (let i = 0; i < 3; i++) {
          const started = performance.now();
          await window.__lumen.invoke("scan_dir", {path: )" + nlohmann::json(folder).dump() + R"(});
          best = Math.min(best, performance.now() - started);
        }
        return best;
      })())");
    EXPECT_EQ(ms.value("ok", false), true) << ms.dump();
    return ms.value("value", nlohmann::json()).is_number() ? ms["value"].get<double>() : 0;
  }
};

TEST_F(SyncBench, DISABLED_NoChangePassAgainstScanAndFirstPassFilesPerSecond) {
  const auto account = account_with_file("Notes.txt");
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Notes.txt");
  seed(account);
  const auto folder = element("//nav[@aria-label='Navigation']//button[normalize-space()='Sync']");
  ASSERT_EQ(driver_->click(folder), "");
  ASSERT_FALSE(element("//button[normalize-space()='Turn on Sync']").empty());

  const int files = kFolders * kFilesPerFolder + 1;
  const double first_ms = timed_pass("Turn on Sync", 3'600'000);
  const auto root = (home_ / "Lumenhold Drive").string();
  double pass_ms = 1e18;
  for (int round = 0; round < 3; ++round) pass_ms = std::min(pass_ms, timed_pass("Sync now", 600'000));
  const double scan_ms = best_scan_ms(root);

  // The single-file figure: one small file through the same host command, alone, best of three.
  auto client = make_http_client();
  ASSERT_TRUE(client.has_value());
  const auto listing = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), "/storage/browse", bearer_value(account.token)));
  ASSERT_TRUE(listing.has_value());
  const std::string file_id = nlohmann::json::parse(*listing).at("files").at(0).at("id");
  // Each to a path of its own, as a pass's downloads of new files are. The command writes only into
  // a sync folder: these go to one of their own beside the pass's, as another account's would.
  const auto alone = home_ / "Lumenhold Drive (bench)";
  std::filesystem::create_directories(alone);
  const auto single = run(R"((async () => {
      let best = Infinity;
      const args = )" + nlohmann::json{{"token", account.token}, {"fileId", file_id}, {"root", alone.string()}, {"expected", nullptr}}.dump() + R"(;
      for (let i = 0; i < 3; i++) {
        const started = performance.now();
        await window.__lumen.invoke("download_sync", {...args, destPath: )" + nlohmann::json((alone / "single-").string()).dump() + R"( + i + ".txt"});
        best = Math.min(best, performance.now() - started);
      }
      return best;
    })())");
  ASSERT_EQ(single.value("ok", false), true) << single.dump();
  const double single_ms = single["value"].get<double>();
  const int seeded = kFolders * kFilesPerFolder;
  const double bare_ms = bare_download_loop_ms(account, alone);
  std::printf("first pass: %d files in %.1f s = %.0f files/s; one small file alone: %.0f ms = %.0f files/s\n", files,
              first_ms / 1000, files / (first_ms / 1000), single_ms, 1000 / single_ms);
  std::printf("bare download loop: %d files in %.1f s = %.0f files/s; first pass / bare loop time per file: %.2f\n", seeded,
              bare_ms / 1000, seeded / (bare_ms / 1000), (first_ms / files) / (bare_ms / seeded));
  std::printf("no-change pass over %d files: %.0f ms; scan_dir alone: %.0f ms; ratio %.2f (target: at most 3)\n", files,
              pass_ms, scan_ms, pass_ms / scan_ms);
}

}  // namespace
}  // namespace lumen::e2e
