// A signed-in window test whose native dialogs are answered from a queue file, as a person
// would have answered them (see dialog_answers.hpp).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/sign_in_steps.hpp"
#include "src/shell/gtk/dialog_answers.hpp"

namespace lumen::e2e {

class AnsweredDialogsWindow : public SignInWindow {
 protected:
  void SetUp() override {
    answers_ = std::filesystem::temp_directory_path() /
               ("lumen-dialog-answers-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(answers_);
    // The driver hands its environment to the program it starts.
    ::setenv(gtk::kDialogAnswersVariable, answers_.c_str(), 1);
    SignInWindow::SetUp();
  }

  void TearDown() override {
    SignInWindow::TearDown();
    ::unsetenv(gtk::kDialogAnswersVariable);
    std::filesystem::remove(answers_);
  }

  void answer_next_dialog(const nlohmann::json& answer) {
    std::ofstream file(answers_, std::ios::app);
    file << answer.dump() << '\n';
  }

  void click(const std::string& xpath) {
    const auto found = element(xpath);
    ASSERT_FALSE(found.empty()) << xpath;
    // The side navigation scrolls by itself and may hold the entry below its fold.
    run("document.evaluate(" + nlohmann::json(xpath).dump() +
        ", document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.scrollIntoView({block: 'center'})");
    ASSERT_EQ(driver_->click(found), "") << xpath;
  }

  std::string shows() { return run("document.body.innerText").dump(); }

  std::filesystem::path answers_;
};

}  // namespace lumen::e2e
