#include "src/app/single_instance.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include "src/app/setup.hpp"
#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "platform/instance_lock.hpp"
#include "platform/show_requests.hpp"
#include "src/shell/gtk/show_requests.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockFile = "instance.lock";
constexpr const char* kShowRequestPipe = "instance.show";
constexpr auto kPipeWait = std::chrono::seconds(3);
constexpr auto kPipeRetry = std::chrono::milliseconds(50);

// The running application once the setup hook ran. Main thread only: set by the hook, read
// by show requests, which the loop delivers after it.
std::optional<AppHandle>& running_app() {
  static std::optional<AppHandle> app;
  return app;
}

// An instance that has just taken the lock opens its pipe a moment later.
void ask_running_instance_to_show(const fs::path& pipe) {
  const auto deadline = std::chrono::steady_clock::now() + kPipeWait;
  while (!platform::send_show_request(pipe) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPipeRetry);
  }
}

void answer_show_requests(const fs::path& pipe) {
  const auto fd = platform::open_show_requests(pipe);
  if (!fd) return;
  gtk::watch_show_requests(*fd, [] {
    if (running_app()) show_window_labelled_main(*running_app());
  });
}

}  // namespace

bool handed_over_to_running_instance(const std::vector<std::string>& args) {
  const auto folder = platform::private_config_dir();
  if (!folder) return false;
  const auto claim = platform::claim_instance_lock(*folder / kLockFile);
  if (!claim) return false;
  if (std::holds_alternative<platform::RunningInstance>(*claim)) {
    if (!started_at_sign_in(args)) ask_running_instance_to_show(*folder / kShowRequestPipe);
    return true;
  }
  answer_show_requests(*folder / kShowRequestPipe);
  return false;
}

SetupHook showing_window_on_request(SetupHook setup) {
  return [setup = std::move(setup)](const AppHandle& app) {
    running_app() = app;
    return setup(app);
  };
}

}  // namespace lumen
