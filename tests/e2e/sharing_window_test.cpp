// Sharing, file requests and signatures through the real window: the link is copied through the
// web view's clipboard and resolves on the stand-in's web host, a request's upload page opens in
// the system's browser, and a PDF sent for signature lands on Signatures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/remote_folders.hpp"
#include "e2e/sign_in_steps.hpp"
#include "support/control_http.hpp"

namespace lumen::e2e {
namespace {

// Wraps a value in the shape run and wait_for give for a script that ended without error.
nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

// Drops the last four characters of the compiled-in API base, so a base ending in "/api" becomes
// the web host that serves share and request pages.
std::string web_host() {
  const std::string api_base = compiled_in_service().api_base;
  return api_base.substr(0, api_base.size() - std::string("/api").size());
}

class Sharing : public SignInWindow {
 protected:
  // The system's opener for web links notes each address it is given, as a browser would get it.
  void prepare_home() override {
    // The base set-up runs first, then the link opener is installed in the same home.
    SignInWindow::prepare_home();
    install_browser_stand_in(home_, opened());
  }

  std::filesystem::path opened() const { return home_ / "opened.txt"; }

  void click(const std::string& xpath) {
    const auto found = element(xpath);
    ASSERT_FALSE(found.empty()) << xpath;
    ASSERT_EQ(driver_->click(found), "") << xpath;
  }

  // Opens the item's "More actions" menu, then picks the entry by its visible text.
  void menu(const std::string& item_name, const std::string& entry) {
    click("//button[@aria-label='More actions for " + item_name + "']");
    click("//*[@role='menuitem' and normalize-space()='" + entry + "']");
  }

  // The value of an input once it holds something.
  std::string filled(const std::string& selector) {
    const std::string read = "document.querySelector(" + nlohmann::json(selector).dump() + ")?.value";
    // "|| false" makes an empty value count as not there yet, so the wait lasts until the field is
    // filled; an empty string comes back if the wait never gets a string.
    const auto value = wait_for("(" + read + ") || false");
    return value["ok"] == true && value["value"].is_string() ? value["value"].get<std::string>() : std::string{};
  }

  std::string shows() { return run("document.body.innerText").dump(); }
};

TEST_F(Sharing, ALinkWithAPasswordIsCopiedAndAsksForItsPasswordOnTheWebHost) {
  const auto account = account_with_file("Plan.txt");
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Plan.txt");

  menu("Plan.txt", "Share");
  const auto password = element("//input[@id='share-password']");
  ASSERT_FALSE(password.empty());
  ASSERT_EQ(driver_->type(password, "open sesame"), "");
  click("//*[@role='dialog']//button[normalize-space()='Create link']");
  const std::string link = filled("#share-link");
  // Share links sit under "/s/" on the web host.
  ASSERT_TRUE(link.starts_with(web_host() + "/s/")) << link << shows();

  click("//*[@role='dialog']//button[normalize-space()='Copy']");
  // The Copy button's text turns to "Copied" only after the clipboard accepted the link.
  EXPECT_EQ(wait_for("[...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent === 'Copied')"), resolved(true))
      << "the clipboard did not take the link: " << shows();

  const auto page = testing::detail::http_call("GET", link, "");
  ASSERT_TRUE(page.has_value());
  // Fetched without its password, the link answers 401 with a page asking for it.
  EXPECT_EQ(page->status, 401);
  EXPECT_NE(page->body.find("protected by a password"), std::string::npos) << page->body;
}

TEST_F(Sharing, ARequestsUploadLinkOpensInTheBrowser) {
  const auto account = account_with_file("Notes.txt");
  // The folder is made through the API before sign-in, so it is already listed when the window
  // shows My files.
  ASSERT_TRUE(find_or_create_folder(default_api_base(), account.token, std::nullopt, "Inbox").has_value());
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Notes.txt");

  menu("Inbox", "Request files…");
  click("//*[@role='dialog']//button[normalize-space()='Create link']");
  const std::string link = filled("#req-link");
  // Request links sit under "/r/".
  ASSERT_TRUE(link.starts_with(web_host() + "/r/")) << link << shows();
  click("//*[@role='dialog']//button[normalize-space()='Open link']");
  std::string asked;
  testing::eventually([&] {
    asked = testing::read_file(opened());
    // The opener writes each address followed by a newline, so a newline means the address is
    // complete.
    return asked.find('\n') != std::string::npos;
  });
  EXPECT_EQ(asked, link + "\n");
  const auto page = testing::detail::http_call("GET", link, "");
  ASSERT_TRUE(page.has_value());
  // The upload page opens without any sign-in.
  EXPECT_EQ(page->status, 200);
}

TEST_F(Sharing, APdfSentForSignatureLandsOnSignatures) {
  const auto account = account_with_file("Lease.pdf");
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Lease.pdf");

  menu("Lease.pdf", "Send for signature…");
  const auto email = element("//input[@aria-label='Signer 1 email']");
  ASSERT_FALSE(email.empty());
  ASSERT_EQ(driver_->type(email, "ann@example.org"), "");
  // The button's label carries the signer count.
  click("//*[@role='dialog']//button[normalize-space()='Send to 1 signer']");
  // Waits up to 20 seconds until the navigation marks Signatures as the current page and a
  // signature card is shown.
  const auto listed = wait_for(R"((() => {
      const current = document.querySelector('nav [aria-current="page"]')?.textContent?.trim();
      const card = document.querySelector(".sig-card");
      return current === "Signatures" && card && {current, card: card.textContent};
    })())",
                               20000);
  ASSERT_EQ(listed["ok"], true) << listed.dump() << shows();
  const std::string card = listed["value"]["card"];
  EXPECT_NE(card.find("Lease"), std::string::npos) << card;
  // A new request shows no signatures out of one signer.
  EXPECT_NE(card.find("Awaiting signatures · 0/1 signed"), std::string::npos) << card;
}

}  // namespace
}  // namespace lumen::e2e
