// The sign-in across restarts of the real window, with gnome-keyring as the credential store
// (see with_keyring): the token kept there signs the next start in, and sign-out removes it.
#include <gtest/gtest.h>

#include "e2e/sign_in_steps.hpp"

namespace lumen::e2e {
namespace {

using RememberedSignIn = SignInWindow;

TEST_F(RememberedSignIn, TokenInTheStoreSignsTheNextStartInUntilSignOut) {
  const auto account = account_with_file("Kept.txt");
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Kept.txt");
  // The page hands the token to the store without waiting; the restart must come after it.
  ASSERT_EQ(wait_for(R"(window.__lumen.invoke("token_get").then((token) => typeof token === "string" && token !== ""))"),
            (nlohmann::json{{"ok", true}, {"value", true}}));

  restart();
  expect_signed_in_showing(account.email, "Kept.txt");

  const auto sign_out = element("//button[@aria-label='Sign out']");
  ASSERT_FALSE(sign_out.empty());
  ASSERT_EQ(driver_->click(sign_out), "");
  expect_sign_in_dialog();
  ASSERT_EQ(wait_for(R"(window.__lumen.invoke("token_get").then((token) => token === null))"),
            (nlohmann::json{{"ok", true}, {"value", true}}));

  restart();
  expect_sign_in_dialog();
}

}  // namespace
}  // namespace lumen::e2e
