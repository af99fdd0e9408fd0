// The settings in the real window against the stand-in: start at login through the autostart
// plugin, the theme, two-step set-up with the QR picture the window's content policy must admit,
// and deleting the account.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sign_in_steps.hpp"

namespace lumen::e2e {
namespace {

// Wraps a value in the shape that run and wait_for give back for a script that ended without
// error, so expectations can compare whole replies.
nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

// Decodes base32 with the standard upper-case alphabet and skips any other character, such as
// spaces or padding; for example "MZXW6" gives 25 bits, which yield the bytes of "foo", and the
// one leftover bit is dropped.
std::vector<std::uint8_t> base32_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::vector<std::uint8_t> bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const auto index = alphabet.find(c);
    if (index == std::string::npos) continue;
    value = (value << 5) | static_cast<unsigned>(index);
    bits += 5;
    // Emits a byte once at least eight bits are pending and keeps the remainder, so never more
    // than twelve bits are pending.
    if (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>((value >> (bits - 8)) & 0xff));
      bits -= 8;
    }
  }
  return bytes;
}

// The authenticator's current code for a base32 secret (RFC 6238: HMAC-SHA1, 30 s, six digits).
std::string totp_now(const std::string& secret) {
  const auto key = base32_decode(secret);
  // Counts whole 30-second steps since the epoch; for example, 95 seconds gives step 3.
  std::uint64_t counter = static_cast<std::uint64_t>(std::time(nullptr)) / 30;
  std::uint8_t message[8];
  // Writes the counter big-endian into eight bytes, as the HMAC input.
  for (int i = 7; i >= 0; --i, counter >>= 8) message[i] = static_cast<std::uint8_t>(counter & 0xff);
  gchar* hex = g_compute_hmac_for_data(G_CHECKSUM_SHA1, key.data(), key.size(), message, sizeof message);
  std::vector<std::uint32_t> mac;
  // GLib returns the MAC as a hex string, so each pair of digits is turned back into a byte, which
  // gives 20 bytes for SHA-1.
  for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
    mac.push_back(static_cast<std::uint32_t>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
  }
  g_free(hex);
  // The low four bits of the last byte choose an offset from 0 to 15, so the four bytes read from
  // there stay inside the 20.
  const std::size_t offset = mac.back() & 15u;
  // Masking the top bit keeps the 31-bit value positive before it is reduced to six digits.
  const std::uint32_t binary = ((mac[offset] & 0x7fu) << 24) | (mac[offset + 1] << 16) | (mac[offset + 2] << 8) | mac[offset + 3];
  const std::string code = std::to_string(binary % 1000000u);
  // Left-pads with zeros; for example, 4321 becomes "004321".
  return std::string(6 - code.size(), '0') + code;
}

constexpr const char* kSettings = "//*[@role='dialog' and @aria-label='Settings']";

class Settings : public SignInWindow {
 protected:
  // Every test starts signed in with one file listed and the Settings dialog open.
  void SetUp() override {
    SignInWindow::SetUp();
    // Stops if the base set-up already failed, so no steps run against a missing window.
    if (HasFatalFailure()) return;
    account_ = account_with_file("Notes.txt");
    sign_in_with_password(account_.email, account_.password);
    expect_signed_in_showing(account_.email, "Notes.txt");
    click("//aside//button[normalize-space()='Settings']");
    ASSERT_FALSE(element(kSettings).empty());
  }

  void click(const std::string& xpath) {
    const auto found = element(xpath);
    ASSERT_FALSE(found.empty()) << xpath;
    ASSERT_EQ(driver_->click(found), "") << xpath;
  }

  void type_into(const std::string& xpath, const std::string& text) {
    const auto found = element(xpath);
    ASSERT_FALSE(found.empty()) << xpath;
    ASSERT_EQ(driver_->type(found, text), "") << xpath;
  }

  // The window's text as JSON, appended to failure messages.
  std::string shows() { return run("document.body.innerText").dump(); }

  testing::Account account_;
};

TEST_F(Settings, StartAtLoginWritesTheAutostartEntryAndTheThemeApplies) {
  const auto entry = home_ / "config" / "autostart" / "com.lumenhold.drive.desktop";
  const std::string row = std::string(kSettings) + "//button[.//text()[normalize-space()='Start at login']]";
  // Waits until the about row shows a version starting with "v".
  EXPECT_EQ(wait_for(R"(document.querySelector('[aria-label="Settings"] .set-about .set-sub')?.textContent.startsWith("v"))"),
            resolved(true)) << shows();

  // Reads the class of the toggle in the Start at login row: "toggle" when off and "toggle on"
  // when on.
  const std::string toggle =
      R"([...document.querySelectorAll('[aria-label="Settings"] button.set-row')]
          .find((b) => b.textContent.startsWith("Start at login")).querySelector(".toggle").className)";
  EXPECT_EQ(wait_for(toggle + " === 'toggle'"), resolved(true));
  click(row);
  EXPECT_EQ(wait_for(toggle + " === 'toggle on'"), resolved(true));
  // Turning the row on writes the desktop entry under the home's autostart folder, and turning it
  // off removes it.
  EXPECT_TRUE(std::filesystem::exists(entry)) << entry;
  click(row);
  EXPECT_EQ(wait_for(toggle + " === 'toggle'"), resolved(true));
  EXPECT_FALSE(std::filesystem::exists(entry));

  click(std::string(kSettings) + "//button[normalize-space()='Dark']");
  EXPECT_EQ(run("document.documentElement.dataset.theme"), resolved("dark"));
}

TEST_F(Settings, TwoStepSetUpWithTheQrPictureThenTheAccountIsDeleted) {
  click(std::string(kSettings) + "//button[normalize-space()='Set up']");
  // Passes only once the QR image has loaded with a nonzero width; its first 22 characters must be
  // exactly the PNG data-URL prefix.
  const auto picture = wait_for(R"((() => {
      const img = document.querySelector('img[alt="Two-factor QR code"]');
      return img && img.complete && img.naturalWidth > 0 && img.src.slice(0, 22);
    })())");
  ASSERT_EQ(picture, resolved("data:image/png;base64,")) << shows();
  const auto key = run(R"(document.querySelector('[aria-label="Settings"] .mfa-key').textContent)");
  ASSERT_EQ(key["ok"], true);
  // The code is computed from the secret the dialog shows, for the current 30-second step.
  type_into(std::string(kSettings) + "//input[@placeholder='6-digit code']", totp_now(key["value"].get<std::string>()));
  click(std::string(kSettings) + "//button[normalize-space()='Confirm']");
  // Confirming shows ten recovery codes and the matching count.
  EXPECT_EQ(wait_for(R"(document.querySelectorAll('[aria-label="Settings"] .recovery-codes span').length)"), resolved(10)) << shows();
  EXPECT_EQ(wait_for(R"(document.body.innerText.includes("10 recovery codes left."))"), resolved(true)) << shows();

  click(std::string(kSettings) + "//button[.//text()[normalize-space()='Delete account']]");
  const std::string confirm = "//*[@role='dialog' and @aria-label='Delete account']";
  // Deletion asks for the account password in its own dialog.
  type_into(confirm + "//input[@type='password']", account_.password);
  click(confirm + "//button[normalize-space()='Delete my account']");
  expect_sign_in_dialog();
  EXPECT_EQ(run(R"(document.querySelector('[aria-label="Settings"]'))"), resolved(nullptr));

  // Signing in again with the same address and password is refused once the account is gone.
  sign_in_with_password(account_.email, account_.password);
  EXPECT_EQ(wait_for(R"(document.querySelector('[role="dialog"][aria-label="Sign in"]')?.innerText.includes("Invalid email or password"))"),
            resolved(true)) << shows();
}

}  // namespace
}  // namespace lumen::e2e
