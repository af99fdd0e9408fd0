// Photos and the storage clean-up through the real window: pictures come from the object store
// under the window's security policy, and reclaiming duplicates updates the meter.
#include <gtest/gtest.h>

#include <string>

#include "e2e/answered_dialogs.hpp"

namespace lumen::e2e {
namespace {

// Wraps a value in the {ok, value} shape that a resolved script answers with, so a whole answer is
// checked in one comparison.
nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

// A 1 x 1 PNG.
constexpr unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0x00, 0x04, 0x85, 0x01, 0x80, 0x84, 0xa9, 0x8c,
    0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

class PhotosAndStorage : public AnsweredDialogsWindow {
 protected:
  // Writes the bytes to a local file under to-upload, then uploads it under `name` with no folder
  // id; a failed upload is recorded, but the test goes on.
  void upload(const testing::Account& account, const std::string& name, const std::string& bytes) {
    const auto local = home_ / "to-upload" / name;
    testing::write_file(local, bytes);
    EXPECT_TRUE(upload_file(default_api_base(), account.token, local, name, std::nullopt, {}).has_value()) << name;
  }

  // Returns once the signed-in list shows `file`, so later clicks find the account's files loaded.
  void sign_in(const testing::Account& account, const std::string& file) {
    sign_in_with_password(account.email, account.password);
    expect_signed_in_showing(account.email, file);
  }
};

TEST_F(PhotosAndStorage, PhotosShowsThePicturesFromTheObjectStore) {
  const auto account = testing::create_account();
  upload(account, "Harbour.png", std::string(std::begin(kPixel), std::end(kPixel)));
  sign_in(account, "Harbour.png");

  click("//nav[@aria-label='Navigation']//button[normalize-space()='Photos']");
  // The script answers false and the wait goes on until the tile's picture has decoded with a
  // width; it then answers the natural width and the origin the picture came from.
  const auto picture = wait_for(R"((() => {
      const img = document.querySelector('.ph-tile img[alt="Harbour.png"]');
      return img && img.complete && img.naturalWidth > 0 && {width: img.naturalWidth, origin: new URL(img.src).origin};
    })())",
                                20000);
  // A width of 1 matches the one-pixel PNG, and the origin must be the object store's compiled-in
  // origin.
  EXPECT_EQ(picture, resolved({{"width", 1}, {"origin", compiled_in_service().object_origin}})) << shows();
}

TEST_F(PhotosAndStorage, ReclaimingDuplicatesFromTheMeterUpdatesTheMeterAndTheUsageLine) {
  // With a quota of 100000 bytes, the three uploads total 7000 bytes, which shows as 6.8 KB (7000
  // / 1024 ≈ 6.84).
  const auto made = testing::control("POST", "/accounts", {{"pro", true}, {"quota", 100000}});
  const testing::Account account{made["id"], made["email"], made["password"], made["token"]};
  upload(account, "Scan.pdf", std::string(3000, 's'));
  upload(account, "Scan (1).pdf", std::string(3000, 's'));
  upload(account, "Notes.txt", std::string(1000, 'n'));
  sign_in(account, "Notes.txt");
  answer_next_dialog("Yes");

  const std::string used = R"(document.querySelector(".sm-used b")?.textContent)";
  // The expression answers the text only when it already reads 6.8 KB, so the wait ends on that
  // exact value.
  EXPECT_EQ(wait_for(used + " === '6.8 KB' && " + used), resolved("6.8 KB")) << shows();
  click("//button[normalize-space()='Clean up']");
  click("//*[@role='dialog' and @aria-label='Free up space']//button[normalize-space()='Duplicates']");
  // A file added elsewhere meanwhile shows that both are read again; the reclaimed copy is in the
  // Trash, which still counts toward storage.
  upload(account, "Other.txt", std::string(1000, 'o'));
  click("//*[@role='dialog' and @aria-label='Free up space']//button[normalize-space()='Reclaim']");

  // 7000 + 1000 = 8000 bytes gives 7.8 KB. The quota of 100000 bytes shows as 98 KB, 8000 / 100000
  // is 8%, and the 92000 bytes left show as 90 KB free.
  const auto after = wait_for(R"((() => {
      const line = document.querySelector(".fs-usage")?.textContent;
      const meter = document.querySelector(".sm-used b")?.textContent;
      return meter === "7.8 KB" && line?.startsWith("7.8 KB") && {line, meter, free: document.querySelector(".sm-free")?.textContent};
    })())",
                              20000);
  EXPECT_EQ(after, resolved({{"line", "7.8 KB of 98 KB used (8%)."}, {"meter", "7.8 KB"}, {"free", "90 KB free"}})) << shows();
}

}  // namespace
}  // namespace lumen::e2e
