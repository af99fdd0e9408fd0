// The sign-in dialog in the real window as a person uses it, against the stand-in on the
// addresses compiled into the program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/api_base.hpp"
#include "core/transfer/upload.hpp"
#include "e2e/compiled_service.hpp"
#include "e2e/window_fixture.hpp"
#include "support/host_env.hpp"

namespace lumen::e2e {

inline constexpr const char* kSignInDialog = "//*[@role='dialog' and @aria-label='Sign in']";

// Makes the system's opener for web links, in the test's home, a stand-in that appends each
// address it is given to `opened`, as a browser would receive it.
inline void install_browser_stand_in(const std::filesystem::path& home, const std::filesystem::path& opened) {
  const auto opener = home / "bin" / "browser";
  testing::write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  testing::write_file(home / "data" / "applications" / "lumen-test-browser.desktop",
                      "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + opener.string() +
                          " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  testing::write_file(home / "config" / "mimeapps.list",
                      "[Default Applications]\nx-scheme-handler/http=lumen-test-browser.desktop\n"
                      "x-scheme-handler/https=lumen-test-browser.desktop\n");
}

class SignInWindow : public MainWindow {
 protected:
  void prepare_home() override { compiled_in_service(); }

  // A new account of the stand-in holding these files in My files.
  testing::Account account_with_files(const std::vector<std::string>& names) {
    const auto account = testing::create_account();
    for (const auto& name : names) {
      const auto local = home_ / "to-upload" / name;
      testing::write_file(local, "made before the app signs in\n");
      const auto uploaded = upload_file(default_api_base(), account.token, local, name, std::nullopt, {});
      EXPECT_TRUE(uploaded.has_value()) << name;
    }
    return account;
  }

  testing::Account account_with_file(const std::string& name) { return account_with_files({name}); }

  // The element the XPath finds once it is there.
  std::string element(const std::string& xpath) {
    const auto found = wait_for("document.evaluate(" + nlohmann::json(xpath).dump() +
                                ", document, null, XPathResult.BOOLEAN_TYPE, null).booleanValue");
    if (found["ok"] != true) {
      ADD_FAILURE() << xpath << " is not there: " << found.dump() << "\nThe window shows: " << run("document.body.innerText");
      return {};
    }
    return driver_->find_element(xpath);
  }

  std::string dialog_field(const std::string& label) {
    return element(std::string(kSignInDialog) + "//input[@id=//label[normalize-space()='" + label + "']/@for]");
  }

  std::string dialog_button(const std::string& text) {
    return element(std::string(kSignInDialog) + "//button[normalize-space()='" + text + "']");
  }

  void sign_in_with_password(const std::string& email, const std::string& password) {
    const auto email_field = dialog_field("Email");
    const auto password_field = dialog_field("Password");
    const auto sign_in = dialog_button("Sign in");
    ASSERT_FALSE(email_field.empty() || password_field.empty() || sign_in.empty()) << "no sign-in dialog";
    EXPECT_EQ(driver_->type(email_field, email), "");
    EXPECT_EQ(driver_->type(password_field, password), "");
    EXPECT_EQ(driver_->click(sign_in), "");
  }

  // Signs the window out and the other account in; the dialog's remembered address goes first.
  void sign_out_and_in_as(const testing::Account& other) {
    EXPECT_EQ(driver_->click(element("//button[@aria-label='Sign out']")), "");
    // Select the whole address (Ctrl+A) and delete it.
    EXPECT_EQ(driver_->type(dialog_field("Email"), "\uE009a\uE000\uE003"), "");
    sign_in_with_password(other.email, other.password);
  }

  // The window shows the account signed in, with no sign-in dialog and the file in My files.
  void expect_signed_in_showing(const std::string& email, const std::string& file) {
    const auto shown = wait_for(R"((() => {
        const who = document.querySelector(".side .who-email");
        const items = document.querySelector('[aria-label="Items"]');
        const dialog = document.querySelector('[role="dialog"][aria-label="Sign in"]');
        return !dialog && who && items && items.textContent.includes()" + nlohmann::json(file).dump() + R"()
            && {email: who.textContent, place: document.querySelector(".crumbs .crumb.current")?.textContent};
      })())",
                                20000);
    EXPECT_EQ(shown, (nlohmann::json{{"ok", true}, {"value", {{"email", email}, {"place", "My files"}}}}));
  }

  void expect_sign_in_dialog() {
    EXPECT_FALSE(dialog_field("Email").empty()) << "the sign-in dialog did not open";
    EXPECT_EQ(run(R"(document.querySelector(".side .who-email"))"), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  }
};

}  // namespace lumen::e2e
