// An update through the real window: the stand-in offers a newer version of the program file
// this test installed in a folder of its own, the banner offers it, "Update now" shows the
// download's progress, and the program file is replaced and started again as the new version.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/compiled_service.hpp"
#include "e2e/window_fixture.hpp"
#include "src/shell/updater/manifest.hpp"
#include "support/service.hpp"

namespace lumen::e2e {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class UpdateWindow : public MainWindow {
 protected:
  void prepare_home() override {
    compiled_in_service();
    installed_ = home_ / "installed" / "lumenhold-drive";
    std::filesystem::create_directories(installed_.parent_path());
    std::filesystem::copy_file(LUMEN_E2E_APP, installed_);
    // The new program: the same sources built as version 1.2.0.
    artifact_ = home_ / "artifact";
    std::filesystem::copy_file(LUMEN_E2E_APP_NEXT, artifact_);
    testing::control("POST", "/updates",
                     {{"version", "1.2.0"},
                      {"target", std::string(update_target())},
                      {"artifactPath", artifact_.string()},
                      {"keyFile", std::string(LUMEN_UPDATE_KEY_DIR) + "/update.key.json"}});
    program_ = installed_.string();
  }

  void TearDown() override {
    const pid_t running = instance_lock_holder(home_ / "config" / "com.lumenhold.drive" / "instance.lock");
    driver_.reset();
    if (running > 0) ::kill(running, SIGTERM);
    testing::control("DELETE", "/updates");
    MainWindow::TearDown();
  }

  std::filesystem::path installed_;
  std::filesystem::path artifact_;
};

TEST_F(UpdateWindow, TheBannerInstallsTheNewerVersionAndTheProgramStartsAgainFromTheNewFile) {
  const auto offered = wait_for(R"(document.querySelector(".upbar .upbar-tx")?.textContent)", 60000);
  ASSERT_EQ(offered.value("value", nlohmann::json()), "Update available · version 1.2.0 is ready to install.")
      << offered.dump() << "\nThe window shows: " << run("document.body.innerText").dump();

  // Every width the progress bar takes, and whether the busy face showed.
  run(R"((() => {
      window.__seen = { busy: false, widths: [] };
      new MutationObserver(() => {
        const bar = document.querySelector(".upbar.busy .upbar-bar > div");
        if (!bar) return;
        window.__seen.busy = document.querySelector(".upbar-tx").textContent === "Updating to 1.2.0, the app will restart…";
        window.__seen.widths.push(bar.style.width);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["style", "class"] });
      return true;
    })())");
  const pid_t before = instance_lock_holder(home_ / "config" / "com.lumenhold.drive" / "instance.lock");
  ASSERT_GT(before, 0);
  // Signed out, the sign-in dialog's backdrop covers the banner; the button is pressed directly.
  const auto pressed = run(R"((() => {
      const button = [...document.querySelectorAll(".upbar button")].find((b) => b.textContent === "Update now");
      button?.click();
      return !!button;
    })())");
  ASSERT_EQ(pressed.value("value", nlohmann::json()), true) << pressed.dump();

  // The page goes with the restart; what it saw is read while it is still there.
  nlohmann::json seen;
  for (int attempt = 0; attempt < 400; ++attempt) {
    const auto now = run("window.__seen");
    if (now.value("ok", false) != true) break;
    seen = now.value("value", nlohmann::json());
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(seen.value("busy", false), true) << seen.dump();
  EXPECT_FALSE(seen.value("widths", nlohmann::json::array()).empty()) << seen.dump();

  // The same process now runs the replaced program file.
  const auto exe = "/proc/" + std::to_string(before) + "/exe";
  std::string running;
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::error_code error;
    running = std::filesystem::read_symlink(exe, error).string();
    if (running == installed_.string()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(running, installed_.string());
  EXPECT_EQ(file_bytes(installed_), file_bytes(artifact_));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(::kill(before, 0), 0) << "the new program did not keep running";

  // Opened again, the installed program names itself as the new version.
  restart();
  const auto version = wait_for(R"(document.querySelector(".side .version")?.textContent.startsWith("v1.2.0 · "))");
  EXPECT_EQ(version.value("value", nlohmann::json()), true)
      << version.dump() << "\nThe window shows: " << run("document.body.innerText").dump();
}

}  // namespace
}  // namespace lumen::e2e
