/*
 * Runs setup_app and the window and tray handlers against FakeShell, which records window
 * operations, the tray settings it was given and the exit codes requested. Setup registers the app
 * states, builds the tray from the shell's default icon and hides the main window when started
 * with the sign-in flag. Close requests are turned into a hide only while a tray host exists to
 * bring the window back. Tray "show" and a released left click both run show_main_window, which
 * issues unminimize, show and set_focus in that order.
 */
#include <gtest/gtest.h>

#include "app/fake_shell.hpp"
#include "support/host_env.hpp"
#include "src/app/setup.hpp"
#include "src/host/states.hpp"
#include "src/shell/setup_hook.hpp"

namespace lumen {
namespace {

using testing::FakeApp;
using Operations = std::vector<std::string>;

// Setup reads backups.json from the configuration folder: each test has a home of its own.
class SetupApp : public ::testing::Test {
 protected:
  // A fresh temporary home per test, so every setup starts without a backups.json.
  testing::TempHome home_;
};
using SetupAppDeathTest = SetupApp;

// Setup adds BackupState, VdriveState and VfsState but keeps a TokenState registered before it
// rather than replacing it. The mounted drive starts null, and the backup store starts empty
// because no file exists.
TEST_F(SetupApp, RegistersTheFourStatesAndKeepsOneRegisteredBefore) {
  FakeApp app;
  auto earlier = std::make_shared<TokenState>();
  *earlier->token->lock().value() = "kept";
  // Registered before setup runs, so setup must find it already present.
  ASSERT_TRUE(app.handle.manage(earlier));

  ASSERT_TRUE(setup_app(app.handle).has_value());

  EXPECT_NE(app.handle.state<BackupState>(), nullptr);
  EXPECT_NE(app.handle.state<VdriveState>(), nullptr);
  EXPECT_NE(app.handle.state<VfsState>(), nullptr);
  EXPECT_EQ(app.handle.state<TokenState>(), earlier);
  EXPECT_EQ(*app.handle.state<VfsState>()->drive.lock().value(), nullptr);
  EXPECT_TRUE(app.handle.state<BackupState>()->store.lock().value()->sources.empty());
}

// The tray takes its icon bytes from the shell's default icon and opens its menu only on a right
// click. It has exactly two enabled items, "show" then "quit", with no accelerators.
TEST_F(SetupApp, BuildsTheTrayWithItsMenuAndHandlers) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app.handle).has_value());
  ASSERT_TRUE(app.shell->tray.has_value());
  const TraySettings& tray = *app.shell->tray;
  EXPECT_FALSE(tray.id.has_value());
  EXPECT_EQ(tray.icon.png, app.shell->icon->png);
  EXPECT_EQ(tray.tooltip, "Lumenhold Drive");
  EXPECT_FALSE(tray.menu_on_left_click);
  ASSERT_EQ(tray.menu.items.size(), 2u);
  EXPECT_EQ(tray.menu.items[0].id, "show");
  EXPECT_EQ(tray.menu.items[0].text, "Open Lumenhold Drive");
  EXPECT_EQ(tray.menu.items[1].id, "quit");
  EXPECT_EQ(tray.menu.items[1].text, "Quit");
  for (const auto& item : tray.menu.items) {
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.accelerator.has_value());
  }
  ASSERT_TRUE(tray.on_menu_event && tray.on_icon_event);
  // Calling the stored menu handler with "quit" must reach request_exit with code 0.
  tray.on_menu_event(app.handle, {"quit"});
  EXPECT_EQ(app.shell->exit_codes, std::vector<int>{0});
}

// Any argument equal to "--autostart-hidden" hides the window, even at index 0 or after other
// flags. Case changes and trailing spaces do not count, and hiding is the only window operation.
TEST_F(SetupApp, HidesTheWindowWhenStartedAtSignIn) {
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {{"prog"}, false},
      {{"prog", "--autostart-hidden"}, true},
      {{"prog", "--selftest-mount", "X", "--autostart-hidden"}, true},
      {{"--autostart-hidden"}, true},
      {{"prog", "--AUTOSTART-HIDDEN", "--autostart-hidden "}, false},
  };
  for (const auto& c : cases) {
    FakeApp app;
    app.shell->command_line = c.args;
    ASSERT_TRUE(setup_app(app.handle).has_value());
    // The last argument labels the failing case.
    EXPECT_EQ(app.shell->main->operations, c.hidden ? Operations{"hide"} : Operations{}) << c.args.back();
  }
}

// A missing window or a failed hide is not a setup failure, and the tray is still built after the
// hide fails.
TEST_F(SetupApp, GoesOnWhenThereIsNoWindowOrHidingFails) {
  FakeApp without_window;
  without_window.shell->command_line = {"prog", "--autostart-hidden"};
  without_window.shell->main = nullptr;
  EXPECT_TRUE(setup_app(without_window.handle).has_value());

  FakeApp failing;
  failing.shell->command_line = {"prog", "--autostart-hidden"};
  failing.shell->main->fail = true;
  EXPECT_TRUE(setup_app(failing.handle).has_value());
  EXPECT_TRUE(failing.shell->tray.has_value());
}

// The tray error text becomes setup's error unchanged.
TEST_F(SetupApp, FailsWhenTheTrayCannotBeBuilt) {
  FakeApp app;
  app.shell->tray_error = "no tray";
  EXPECT_EQ(setup_app(app.handle), std::unexpected(std::string("no tray")));
}

// run_setup_hook turns a failed setup into exit code 101 with the error on stderr. The anchored
// pattern requires that message alone. With no default icon, setup fails before the tray.
TEST_F(SetupAppDeathTest, ContextWithoutIconEndsTheProcessWith101) {
  FakeApp app;
  app.shell->icon = std::nullopt;
  EXPECT_EXIT(run_setup_hook(setup_app, app.handle), ::testing::ExitedWithCode(101),
              "^Failed to setup app: the application context has no default window icon\n$");
}

// The hide happens whatever the window's label, and the close stays prevented even when hiding
// fails.
TEST(MainWindowEvent, CloseRequestHidesAndIsPreventedForAnyWindowWhileATrayHostIsThere) {
  FakeApp app;
  for (const char* label : {"main", "other"}) {
    testing::RecordingWindow window(label);
    WindowEvent close{WindowEvent::Kind::close_requested};
    on_main_window_event(app.handle, window, close);
    EXPECT_TRUE(close.close_prevented);
    EXPECT_EQ(window.operations, Operations{"hide"});
  }
  testing::RecordingWindow failing;
  failing.fail = true;
  WindowEvent close{WindowEvent::Kind::close_requested};
  on_main_window_event(app.handle, failing, close);
  EXPECT_TRUE(close.close_prevented);
}

// Nothing could bring a hidden window back or quit the program: the close goes ahead.
TEST(MainWindowEvent, CloseGoesAheadWithoutATrayHostOrShell) {
  // With no tray host, or no shell at all, the close is neither prevented nor turned into a hide.
  FakeApp without_host;
  without_host.shell->tray_host = false;
  FakeApp without_shell;
  without_shell.core->host = nullptr;
  for (const FakeApp* app : {&without_host, &without_shell}) {
    testing::RecordingWindow window;
    WindowEvent close{WindowEvent::Kind::close_requested};
    on_main_window_event(app->handle, window, close);
    EXPECT_FALSE(close.close_prevented);
    EXPECT_TRUE(window.operations.empty());
  }
}

// Every event other than a close request leaves both the event and the window untouched.
TEST(MainWindowEvent, OtherEventsAreIgnored) {
  using Kind = WindowEvent::Kind;
  for (Kind kind : {Kind::focused, Kind::unfocused, Kind::resized, Kind::moved, Kind::destroyed}) {
    testing::RecordingWindow window;
    WindowEvent event{kind};
    on_main_window_event(FakeApp().handle, window, event);
    EXPECT_FALSE(event.close_prevented);
    EXPECT_TRUE(window.operations.empty());
  }
}

// Menu ids are matched exactly. With no window, "show" does nothing and does not exit.
TEST(TrayMenuEvent, ShowBringsTheWindowBackQuitExitsWithZeroOthersDoNothing) {
  FakeApp app;
  on_tray_menu_event(app.handle, {"show"});
  EXPECT_EQ(app.shell->main->operations, (Operations{"unminimize", "show", "set_focus"}));
  EXPECT_TRUE(app.shell->exit_codes.empty());

  // Five near-miss ids add no operations, so the count stays at the three from "show".
  for (const char* id : {"Show", "show ", "", "open", "QUIT"}) on_tray_menu_event(app.handle, {id});
  EXPECT_EQ(app.shell->main->operations.size(), 3u);
  EXPECT_TRUE(app.shell->exit_codes.empty());

  on_tray_menu_event(app.handle, {"quit"});
  EXPECT_EQ(app.shell->exit_codes, std::vector<int>{0});

  FakeApp without_window;
  without_window.shell->main = nullptr;
  on_tray_menu_event(without_window.handle, {"show"});
  EXPECT_TRUE(without_window.shell->exit_codes.empty());
}

// Only a click with the left button released shows the window. Presses, other buttons, double
// clicks and hover events do nothing.
TEST(TrayIconEvent, OnlyAReleasedLeftClickShowsTheWindow) {
  using Kind = TrayIconEvent::Kind;
  struct Case {
    TrayIconEvent event;
    bool shows;
  };
  const std::vector<Case> cases = {
      {{Kind::click, MouseButton::left, ButtonState::up}, true},
      {{Kind::click, MouseButton::left, ButtonState::down}, false},
      {{Kind::click, MouseButton::right, ButtonState::up}, false},
      {{Kind::click, MouseButton::middle, ButtonState::up}, false},
      {{Kind::double_click, MouseButton::left, ButtonState::up}, false},
      {{Kind::enter, MouseButton::left, ButtonState::up}, false},
      {{Kind::move, MouseButton::left, ButtonState::up}, false},
      {{Kind::leave, MouseButton::left, ButtonState::up}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FakeApp app;
    on_tray_icon_event(app.handle, cases[i].event);
    const Operations expected = cases[i].shows ? Operations{"unminimize", "show", "set_focus"} : Operations{};
    EXPECT_EQ(app.shell->main->operations, expected) << "case " << i;
  }
}

// A failed step does not stop the sequence: all three operations are still attempted.
TEST(ShowMainWindow, EveryStepRunsWhenTheOneBeforeFailed) {
  testing::RecordingWindow window;
  window.fail = true;
  show_main_window(window);
  EXPECT_EQ(window.operations, (Operations{"unminimize", "show", "set_focus"}));
}

}  // namespace
}  // namespace lumen
