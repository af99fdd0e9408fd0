// The native dialogs in the real window, answered by the test as a user would answer them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/window_fixture.hpp"
#include "src/shell/gtk/dialog_answers.hpp"

namespace lumen::e2e {
namespace {

// Builds the shape `run` gives back for a call that settled; `rejected` adds "type": "string"
// because a refused call's value is its error text.
nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }
nlohmann::json rejected(const std::string& text) { return {{"ok", false}, {"value", text}, {"type", "string"}}; }

// Each test gets its own answers file, named from the process id and the test's name, so tests
// that run side by side never read each other's queue.
class Dialogs : public MainWindow {
 protected:
  void SetUp() override {
    answers_ = std::filesystem::temp_directory_path() /
               ("lumen-dialog-answers-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The driver hands its environment to the program it starts.
    ::setenv(gtk::kDialogAnswersVariable, answers_.c_str(), 1);
    // The variable must be set before the base SetUp starts the program, because the driver passes
    // its environment on only at that start.
    MainWindow::SetUp();
  }

  void TearDown() override {
    // Undoes SetUp in reverse order: the window first, then the variable, then the file.
    MainWindow::TearDown();
    ::unsetenv(gtk::kDialogAnswersVariable);
    std::filesystem::remove(answers_);
  }

  // Appends one JSON value per line, in the order the dialogs will take them, so several calls to
  // `queue` add to one queue.
  void queue(const std::vector<nlohmann::json>& answers) {
    std::ofstream file(answers_, std::ios::app);
    for (const auto& answer : answers) file << answer.dump() << '\n';
  }

  nlohmann::json invoke(const std::string& command, const nlohmann::json& args) {
    // The command is JSON-encoded so that any quote in it still makes a valid JavaScript string;
    // the arguments go in as an object literal.
    return run("window.__lumen.invoke(" + nlohmann::json(command).dump() + ", " + args.dump() + ")");
  }

  std::filesystem::path answers_;
};

// "multiple" picks the reply's shape: one path when false, an array of paths when true, as the
// first test checks.
const nlohmann::json kOpenFolder = {{"options", {{"directory", true}, {"multiple", false}}}};
const nlohmann::json kOpenFolders = {{"options", {{"directory", true}, {"multiple", true}}}};
const nlohmann::json kSave = {{"options", {{"defaultPath", "report.pdf"}}}};

TEST_F(Dialogs, FileChoosersReplyWithTheChosenPathsInTheShapeTheOptionsAskFor) {
  queue({"/home/me/Pictures", {"/home/me/Music", "/home/me/Documents"}, "/home/me/report.pdf"});
  EXPECT_EQ(invoke("plugin:dialog|open", kOpenFolder), resolved("/home/me/Pictures"));
  EXPECT_EQ(invoke("plugin:dialog|open", kOpenFolders), resolved({"/home/me/Music", "/home/me/Documents"}));
  EXPECT_EQ(invoke("plugin:dialog|save", kSave), resolved("/home/me/report.pdf"));
  // Each answer is used once: a dialog with none left queued is a mistake of the test.
  EXPECT_EQ(invoke("plugin:dialog|open", kOpenFolder), rejected("no dialog answer is queued"));
}

TEST_F(Dialogs, CancelledChoosersReplyNull) {
  // A null answer stands for a chooser the user cancelled.
  queue({nullptr, nullptr, nullptr});
  EXPECT_EQ(invoke("plugin:dialog|open", kOpenFolder), resolved(nullptr));
  EXPECT_EQ(invoke("plugin:dialog|open", kOpenFolders), resolved(nullptr));
  EXPECT_EQ(invoke("plugin:dialog|save", kSave), resolved(nullptr));
}

TEST_F(Dialogs, MessageBoxRepliesWithThePressedButtonsLabel) {
  const nlohmann::json custom = {{"OkCancelCustom", {"Delete", "Keep"}}};
  struct Case {
    nlohmann::json buttons;
    nlohmann::json pressed;  // null: the box was closed without a button
    nlohmann::json reply;
  };
  // Closing the box without a button gives its last label ("No", or "Keep" for the custom pair); a
  // pressed label the box lacks is refused, naming it.
  const std::vector<Case> cases = {
      {"YesNo", "Yes", resolved("Yes")},
      {"YesNo", "No", resolved("No")},
      {"YesNo", nullptr, resolved("No")},
      {custom, "Delete", resolved("Delete")},
      {custom, nullptr, resolved("Keep")},
      {"YesNo", "Delete", rejected("the message box has no button \"Delete\"")},
  };
  for (const auto& c : cases) {
    // One answer per case, so each message box uses only its own.
    queue({c.pressed});
    const nlohmann::json args = {
        {"message", "Move 3 items to the trash?"}, {"title", "Trash"}, {"kind", "warning"}, {"buttons", c.buttons}};
    EXPECT_EQ(invoke("plugin:dialog|message", args), c.reply) << c.buttons.dump() << " " << c.pressed.dump();
  }
}

}  // namespace
}  // namespace lumen::e2e
