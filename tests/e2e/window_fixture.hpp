#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/webdriver.hpp"

namespace lumen::e2e {

// Each test drives a fresh start of the program through WebKitWebDriver.
class MainWindow : public ::testing::Test {
 protected:
  // The interface has loaded and rendered its first screen.
  static constexpr const char* kPageReady =
      R"(document.readyState === "complete" && !!window.__lumen && document.getElementById("root")?.childElementCount > 0)";

  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() /
            ("lumen-e2e-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    driver_ = std::make_unique<WebDriverSession>(LUMEN_E2E_APP, home_.string());
    ASSERT_TRUE(driver_->started()) << driver_->failure();
    const auto ready = run(R"(new Promise((resolve, reject) => {
        const started = Date.now();
        const poll = () => {
          if ()" + std::string(kPageReady) + R"() resolve(true);
          else if (Date.now() - started > 20000) reject("page did not load: " + location.href);
          else setTimeout(poll, 50);
        };
        poll();
      }))");
    ASSERT_EQ(ready, (nlohmann::json{{"ok", true}, {"value", true}})) << ready.dump();
  }

  // Reloads the page and waits until the new one has loaded; false when it did not in time.
  bool reload() {
    run("(window.__beforeReload = true, setTimeout(() => location.reload(), 0), true)");
    const std::string reloaded = "!window.__beforeReload && " + std::string(kPageReady);
    for (int attempt = 0; attempt < 200; ++attempt) {
      // While the page changes, the script may run in either page or fail; poll until the new one answers.
      if (run(reloaded) == nlohmann::json{{"ok", true}, {"value", true}}) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void TearDown() override {
    driver_.reset();
    std::filesystem::remove_all(home_);
  }

  // Evaluates a promise-valued expression in the page: {ok, value} with the resolved value
  // or the rejection (and the rejection's type).
  nlohmann::json run(const std::string& expression) {
    return driver_->execute_async(
        "const done = arguments[arguments.length - 1];"
        "Promise.resolve().then(() => (" + expression + ")).then("
        "  (value) => done({ok: true, value: value === undefined ? null : value}),"
        "  (error) => done({ok: false, value: error, type: typeof error}));");
  }

  std::filesystem::path home_;
  std::unique_ptr<WebDriverSession> driver_;
};

}  // namespace lumen::e2e
