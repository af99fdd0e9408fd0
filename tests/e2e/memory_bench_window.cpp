// The memory benchmark (bench/memory.sh runs it; it is disabled in the test runs): in the real
// window against the stand-in, a fixed loop of navigations (every page of the side bar, a folder
// opened and left, the grid view and back, Settings opened and closed) repeated for some minutes,
// with the web process's resident memory read at the start, after the first loop and at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/remote_folders.hpp"
#include "e2e/sign_in_steps.hpp"
#include "platform/process.hpp"

namespace lumen::e2e {
namespace {

constexpr int kFiles = 300;
constexpr int kFolders = 8;
constexpr int kPhotos = 40;

// The parent process id and the name of a process, from /proc.
bool parent_and_name(pid_t pid, pid_t& parent, std::string& name) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 2));
  char state = 0;
  rest >> state >> parent;
  return true;
}

bool descends_from(pid_t pid, pid_t ancestor) {
  for (int depth = 0; depth < 8 && pid > 1; ++depth) {
    pid_t parent = 0;
    std::string name;
    if (!parent_and_name(pid, parent, name)) return false;
    if (parent == ancestor) return true;
    pid = parent;
  }
  return false;
}

// The program's web process (WebKit names it WebKitWebProcess, cut to 15 characters).
pid_t web_process_of(pid_t program) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(id);
    pid_t parent = 0;
    std::string name;
    if (parent_and_name(pid, parent, name) && name.starts_with("WebKitWebProces") && descends_from(pid, program)) return pid;
  }
  return 0;
}

// Resident memory in MiB (VmRSS).
double resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// Where the resident memory lies (smaps_rollup): anonymous (heaps, decoded pictures), file-backed
// and shared memory, in MiB, so that a growth can be told apart from libraries paging in.
std::string resident_parts(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  std::string parts;
  while (std::getline(rollup, line)) {
    for (const char* key : {"Anonymous:", "Pss_File:", "Pss_Shmem:"}) {
      if (!line.starts_with(key)) continue;
      const double kib = std::atof(line.c_str() + std::string_view(key).size());
      char text[64];
      std::snprintf(text, sizeof text, "%s%s %.0f", parts.empty() ? "" : ", ", key, kib / 1024.0);
      parts += text;
    }
  }
  return parts;
}

// One loop, run inside the page so that each step waits for the page and not for the driver.
// Answers the steps whose control was not found and how many of the Photos page's pictures had
// loaded when the loop left it, of how many shown.
constexpr const char* kLoop = R"((async () => {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const missed = [];
  let photos = "";
  const press = async (name, root = document, wait = 450) => {
    const control = [...root.querySelectorAll("button")]
        .find((b) => b.textContent.trim() === name || b.getAttribute("aria-label") === name);
    if (!control) { missed.push(name); return; }
    control.click();
    await sleep(wait);
    await frames();
  };
  const side = () => document.querySelector(".side");
  for (const page of ["My files", "Recent", "Starred", "Photos", "Memories", "Shared", "Shared with me", "Trash",
                      "Signatures", "File requests", "Backups", "Sync"]) {
    await press(page, side());
    if (page === "Photos") {
      const pictures = [...document.querySelectorAll(".ph-tile img")];
      photos = `${pictures.filter((img) => img.complete && img.naturalWidth > 0).length}/${pictures.length}`;
    }
  }
  await press("My files", side());
  const folder = [...document.querySelectorAll('[role="row"]')].find((row) => row.textContent.includes("Folder 3"));
  if (folder) {
    folder.dispatchEvent(new MouseEvent("dblclick", {bubbles: true}));
    await sleep(450);
    await frames();
  } else {
    missed.push("Folder 3");
  }
  await press("My files", side());
  await press("Grid view");
  await press("List view");
  await press("Settings", side());
  await press("Close", document.querySelector('[role="dialog"]') ?? document);
  return {missed, photos};
})())";

class MemoryBench : public SignInWindow {
 protected:
  // Text files and folders through the control API; the pictures are real ones (a 1600 x 1200
  // JPEG each), uploaded, so that the list, the grid and Photos load and decode them.
  void seed(const testing::Account& account) {
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < kFiles; ++i) files.push_back({{"name", "file-" + std::to_string(i) + ".txt"}, {"size", 1000 + i}});
    testing::control("POST", "/files", {{"token", account.token}, {"folderId", nullptr}, {"files", files}});
    for (int i = 0; i < kFolders; ++i) {
      const auto id = find_or_create_folder(default_api_base(), account.token, std::nullopt, "Folder " + std::to_string(i));
      ASSERT_TRUE(id.has_value());
      nlohmann::json inside = nlohmann::json::array();
      for (int j = 0; j < 50; ++j) inside.push_back({{"name", "inner-" + std::to_string(j) + ".txt"}, {"size", 10 + j}});
      testing::control("POST", "/files", {{"token", account.token}, {"folderId", *id}, {"files", inside}});
    }
    const auto picture = home_ / "seed" / "picture.jpg";
    std::filesystem::create_directories(picture.parent_path());
    const auto made = platform::run_process({"convert", "-size", "1600x1200", "gradient:#3366cc-#cc6633", picture.string()});
    ASSERT_TRUE(made && made->exit_code == 0) << "could not make the picture";
    for (int i = 0; i < kPhotos; ++i) {
      const auto uploaded = upload_file(default_api_base(), account.token, picture, "photo-" + std::to_string(i) + ".jpg",
                                        std::nullopt, {});
      ASSERT_TRUE(uploaded.has_value());
    }
  }

  // Lets timers, loads and the collector settle before memory is read.
  double settled_memory(pid_t web) {
    run("new Promise((resolve) => setTimeout(resolve, 5000))");
    return resident_mib(web);
  }

  // Answers the Photos page's pictures loaded of those shown, as "loaded/shown".
  std::string loop() {
    const auto result = run(kLoop);
    EXPECT_EQ(result.value("ok", false), true) << result.dump();
    const auto value = result.value("value", nlohmann::json::object());
    EXPECT_EQ(value.value("missed", nlohmann::json()), nlohmann::json::array()) << result.dump();
    return value.value("photos", std::string());
  }
};

TEST_F(MemoryBench, DISABLED_WebProcessMemoryOverALoopOfNavigations) {
  const char* minutes_text = std::getenv("LUMEN_BENCH_MINUTES");
  const int minutes = minutes_text != nullptr ? std::atoi(minutes_text) : 5;
  const auto account = testing::create_account();
  seed(account);
  ASSERT_FALSE(HasFatalFailure());
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Folder 3");
  const pid_t web = web_process_of(program_pid());
  ASSERT_GT(web, 0) << "no web process found";

  const double at_start = settled_memory(web);
  const std::string first_photos = loop();
  const double after_first = settled_memory(web);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
  int loops = 1;
  std::printf("loop 1: %.0f MiB (%s), photos loaded %s\n", after_first, resident_parts(web).c_str(), first_photos.c_str());
  while (std::chrono::steady_clock::now() < until && !HasFailure()) {
    const std::string photos = loop();
    ++loops;
    // Read straight after the loop, without settling, so the figures cost the run no time.
    std::printf("loop %d: %.0f MiB (%s), photos loaded %s\n", loops, resident_mib(web), resident_parts(web).c_str(),
                photos.c_str());
    std::fflush(stdout);
  }
  const double at_end = settled_memory(web);
  std::printf("web process memory: start %.0f MiB, after the first loop %.0f MiB, after %d loops in %d min %.0f MiB\n",
              at_start, after_first, loops, minutes, at_end);
  std::printf("at the end: %s\n", resident_parts(web).c_str());
  std::printf("growth after the first loop: ratio %.3f\n", at_end / after_first);
}

}  // namespace
}  // namespace lumen::e2e
