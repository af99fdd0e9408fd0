#pragma once

#include <memory>
#include <string>
#include <vector>

#include "src/shell/app_handle.hpp"

namespace lumen::testing {

// A window that records the operations sent to it, in order.
class RecordingWindow final : public Window {
 public:
  explicit RecordingWindow(std::string label = "main") : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  WindowOutcome hide() override { return record("hide"); }
  WindowOutcome show() override { return record("show"); }
  WindowOutcome unminimize() override { return record("unminimize"); }
  WindowOutcome set_focus() override { return record("set_focus"); }

  std::vector<std::string> operations;
  bool fail = false;  // every operation records itself, then fails

 private:
  WindowOutcome record(const char* name) {
    operations.emplace_back(name);
    if (fail) return std::unexpected(std::string("window is gone"));
    return {};
  }
  std::string label_;
};

// A shell without a display: one optional window, a command line, an icon, and a record of
// the tray it was asked to build and the exit it was asked for.
class FakeShell final : public ShellHost {
 public:
  std::vector<std::string> args() const override { return command_line; }
  std::shared_ptr<Window> window(std::string_view label) override {
    return main && main->label() == label ? main : nullptr;
  }
  std::optional<Icon> default_window_icon() const override { return icon; }
  std::expected<void, std::string> build_tray(TraySettings settings) override {
    tray = std::move(settings);
    if (tray_error) return std::unexpected(*tray_error);
    return {};
  }
  bool tray_host_present() const override { return tray_host; }
  void request_exit(int code) override { exit_codes.push_back(code); }

  std::vector<std::string> command_line{"/usr/bin/lumenhold-drive"};
  std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>();
  std::optional<Icon> icon = Icon{{0x89, 'P', 'N', 'G'}};
  std::optional<TraySettings> tray;
  std::optional<std::string> tray_error;
  std::vector<int> exit_codes;
  bool tray_host = true;
};

struct FakeApp {
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<AppCore> core = [this] {
    auto made = std::make_shared<AppCore>(EventSink{}, 1);
    made->host = shell;
    return made;
  }();
  AppHandle handle{core};
};

}  // namespace lumen::testing
