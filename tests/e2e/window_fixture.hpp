#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/x_display.hpp"
#include "e2e/webdriver.hpp"
#include "platform/process.hpp"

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
    prepare_home();
    start();
  }

  // Runs after the home folder is made and before the program first starts in it.
  virtual void prepare_home() {}

  // Starts the program in home_ and waits for its first screen.
  void start() {
    driver_ = std::make_unique<WebDriverSession>(program_, home_.string());
    ASSERT_TRUE(driver_->started()) << driver_->failure();
    const auto ready = wait_for(kPageReady, 20000);
    ASSERT_EQ(ready, (nlohmann::json{{"ok", true}, {"value", true}})) << ready.dump();
  }

  // Ends the program and starts it again with the same home folder, as a user who quits and
  // opens it again. The process this test started (the holder of its instance lock) is told to
  // end; the new start must come after that, or it would hand its window request to the old one.
  void restart() {
    const pid_t program = program_pid();
    driver_.reset();
    if (program > 0) ::kill(program, SIGTERM);
    ASSERT_TRUE(program_ended()) << "the program did not end";
    start();
  }

  // The running program: the holder of its instance lock; 0 when none runs.
  pid_t program_pid() const { return instance_lock_holder(home_ / "config" / "com.lumenhold.drive" / "instance.lock"); }

  // Waits up to `ms` for the program to end (its instance lock goes with the process).
  bool program_ended(int ms = 10000) const {
    for (int waited = 0; waited < ms && program_pid() > 0; waited += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return program_pid() == 0;
  }

  // Polls a page expression until it is truthy: {ok: true, value} with its value, or a rejection
  // naming the expression once `ms` milliseconds have passed.
  nlohmann::json wait_for(const std::string& condition, int ms = 10000) {
    return run(R"(new Promise((resolve, reject) => {
        const started = Date.now();
        const poll = async () => {
          const value = await (async () => ()" + condition + R"())().catch(() => undefined);
          if (value) resolve(value);
          else if (Date.now() - started > )" + std::to_string(ms) + R"() reject("timed out waiting for: " + )" +
               nlohmann::json(condition).dump() + R"( + " on " + location.href);
          else setTimeout(poll, 50);
        };
        poll();
      }))");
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

  // The whole display as the user sees it, window and page, kept with the test output.
  void save_screenshot(const std::string& name) {
    std::filesystem::create_directories(LUMEN_E2E_OUTPUT);
    const auto shot = std::filesystem::path(LUMEN_E2E_OUTPUT) / name;
    const auto taken = platform::run_process({"import", "-window", "root", shot.string()});
    EXPECT_TRUE(taken.has_value() && taken->exit_code == 0) << shot;
  }

  void TearDown() override {
    driver_.reset();
    remove_home();
  }

  // The program's web process may still be deleting its own files as it ends, so a file gone
  // under the walk is tried again rather than failing the test.
  void remove_home() const {
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::error_code error;
      std::filesystem::remove_all(home_, error);
      if (!error) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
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
  std::string program_ = LUMEN_E2E_APP;  // the program file the driver starts
  std::unique_ptr<WebDriverSession> driver_;

 private:
  // The process holding the program's instance lock; 0 when none does.
 protected:
  static pid_t instance_lock_holder(const std::filesystem::path& lock_file) {
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held ? probe.l_pid : 0;
  }
};

// The program started where a tray host is present, so that closing its window only hides it.
class MainWindowWithTrayHost : public MainWindow {
 protected:
  void prepare_home() override {
    tray_host_ = std::make_unique<TrayHostStandIn>();
    ASSERT_TRUE(tray_host_->owned()) << "could not take the tray selection";
  }

  std::unique_ptr<TrayHostStandIn> tray_host_;
};

}  // namespace lumen::e2e
