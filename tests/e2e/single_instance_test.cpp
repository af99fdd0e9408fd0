// A second start of the program while it runs, with the same home folder as the driven one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/window_fixture.hpp"
#include "platform/process.hpp"

namespace lumen::e2e {
namespace {

const nlohmann::json kVisible = {{"ok", true}, {"value", true}};
const nlohmann::json kHidden = {{"ok", true}, {"value", false}};

// Closing the window hides it only where a tray host can bring it back.
class SecondStart : public MainWindowWithTrayHost {
 protected:
  // Starts the program as the same user would, in the driven one's folders; a start that
  // does not end by itself is cut off after 20 seconds (exit code 124).
  int start_again(const std::vector<std::string>& args) {
    const std::string home = home_.string();
    std::vector<std::string> command = {"timeout", "20", "env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                        "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache",
                                        LUMEN_E2E_APP};
    command.insert(command.end(), args.begin(), args.end());
    const auto result = platform::run_process(command, {.capture_output = false, .discard_errors = true});
    return result ? result->exit_code : -1;
  }

  nlohmann::json visibility() { return run(R"(window.__lumen.invoke("plugin:window|is_visible", {label: "main"}))"); }

  nlohmann::json visibility_after_waiting_for(const nlohmann::json& wanted) {
    nlohmann::json seen;
    for (int attempt = 0; attempt < 50 && seen != wanted; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      seen = visibility();
    }
    return seen;
  }
};

TEST_F(SecondStart, ShowsTheRunningWindowAndEnds) {
  ASSERT_EQ(run(R"(window.__lumen.invoke("plugin:window|close", {label: "main"}))"),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  ASSERT_EQ(visibility(), kHidden);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(start_again({}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(visibility_after_waiting_for(kVisible), kVisible);
}

TEST_F(SecondStart, AtSignInEndsWithoutShowingTheRunningWindow) {
  ASSERT_EQ(run(R"(window.__lumen.invoke("plugin:window|close", {label: "main"}))"),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(start_again({"--autostart-hidden"}), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(visibility(), kHidden);
}

TEST_F(SecondStart, SelfTestRunsBesideTheRunningInstance) {
  // A mount of a missing folder on no valid letter fails (1), where a hand-over would give 0.
  EXPECT_EQ(start_again({"--selftest-mount", (home_ / "missing").string(), "?"}), 1);
}

}  // namespace
}  // namespace lumen::e2e
