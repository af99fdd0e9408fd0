// Uploads and backups through the real window, the native pickers answered from the queue file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/remote_folders.hpp"
#include "e2e/answered_dialogs.hpp"
#include "e2e/x_display.hpp"

namespace lumen::e2e {
namespace {

nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

class Transfers : public AnsweredDialogsWindow {
 protected:
  void SetUp() override {
    AnsweredDialogsWindow::SetUp();
    if (HasFatalFailure()) return;
    account_ = account_with_file("Notes.txt");
    stock_account();
    if (HasFatalFailure()) return;
    sign_in_with_password(account_.email, account_.password);
    expect_signed_in_showing(account_.email, "Notes.txt");
  }

  // What the account holds besides its first file, put there before the app signs in.
  virtual void stock_account() {}

  testing::Account account_;
};

TEST_F(Transfers, TwoFilesFromThePickerFinishInTheDockAndAppearInTheListWithTheirSizes) {
  const auto plan = home_ / "picked" / "Plan.txt";
  const auto budget = home_ / "picked" / "Budget.csv";
  testing::write_file(plan, std::string(500, 'p'));
  testing::write_file(budget, std::string(3072, 'b'));
  answer_next_dialog({plan.string(), budget.string()});

  click("//aside//button[normalize-space()='Upload']");

  // A finished row stays in the dock only a few seconds, so both must be seen done together.
  const auto dock = wait_for(R"((() => {
      const rows = [...document.querySelectorAll('[aria-label="Transfers"] [role="listitem"]')];
      const done = rows.filter((row) => row.querySelector(".xfer-end")?.textContent === "✓")
                       .map((row) => row.querySelector(".xfer-name")?.textContent).sort();
      return done.length === 2 && done;
    })())",
                             20000);
  EXPECT_EQ(dock, resolved({"Budget.csv", "Plan.txt"})) << shows();

  const auto listed = wait_for(R"((() => {
      const table = document.querySelector('[role="table"][aria-label="Items"]');
      if (!table) return false;
      const headers = [...table.querySelector('[role="row"]').children].map((h) => h.textContent.trim());
      const size = headers.findIndex((text) => text.startsWith("Size"));
      const sizes = {};
      for (const row of table.querySelectorAll('[role="row"]')) {
        const cells = row.querySelectorAll('[role="cell"]');
        const name = cells[0]?.textContent.trim();
        if (name === "Plan.txt" || name === "Budget.csv") sizes[name] = cells[size]?.textContent;
      }
      return Object.keys(sizes).length === 2 && sizes;
    })())",
                               20000);
  EXPECT_EQ(listed, resolved({{"Plan.txt", "500 B"}, {"Budget.csv", "3.0 KB"}})) << shows();
}

// A file dragged from another program over the window shows the drop overlay while it is held
// there, and the drop uploads it into the folder shown.
TEST_F(Transfers, AFileDraggedFromAnotherProgramShowsTheOverlayAndTheDropUploadsIt) {
  const auto dragged = home_ / "desk" / "Dragged.txt";
  testing::write_file(dragged, std::string(700, 'd'));
  FileDrag drag({"file://" + dragged.string()});
  ASSERT_TRUE(drag.hover_over_window()) << "the window never answered the drag";
  const auto overlay = wait_for(R"((() => document.querySelector(".dropzone")?.textContent ?? false)())", 10000);
  EXPECT_EQ(overlay, resolved("Drop to upload to this folder")) << shows();

  ASSERT_TRUE(drag.drop()) << "the window never finished the drop";
  const auto listed = wait_for(R"((() => document.querySelector(".dropzone") === null &&
      [...document.querySelectorAll('[role="table"][aria-label="Items"] [role="cell"]')]
          .some((cell) => cell.textContent.trim() === "Dragged.txt"))())",
                               20000);
  EXPECT_EQ(listed, resolved(true)) << shows();
}

TEST_F(Transfers, AFolderOfFiftyFilesIsBackedUpOnceAndBackingUpAgainUploadsNothing) {
  const auto folder = home_ / "Photos to keep";
  for (int index = 0; index < 50; ++index) {
    const std::string name = "photo-" + std::string(index < 10 ? "0" : "") + std::to_string(index);
    testing::write_file(folder / (name + ".txt"), name + "\n");  // 9 bytes each
  }
  answer_next_dialog({folder.string()});
  testing::reset_log();

  click("//nav[@aria-label='Navigation']//button[normalize-space()='Backups']");
  click("//button[normalize-space()='Back up a folder']");

  const std::string meta = R"((() => {
      const card = [...document.querySelectorAll(".bk-card")]
          .find((c) => c.querySelector(".bk-name")?.textContent === "Photos to keep");
      const text = card?.querySelector(".bk-meta")?.textContent;
      return text?.startsWith("Up to date") && text;
    })())";
  EXPECT_EQ(wait_for(meta, 60000), resolved("Up to date · 50 files · 450 B · backed up just now")) << shows();
  const auto uploaded = testing::request_log({.token = account_.token, .origin = "object"});
  EXPECT_EQ(std::count_if(uploaded.begin(), uploaded.end(), [](const auto& r) { return r.method == "PUT"; }), 50);

  testing::reset_log();
  ASSERT_EQ(run(R"(window.__lumen.listen("backup-status", (event) => (window.__statuses ??= []).push(event.payload)).then(() => true))"),
            resolved(true));
  click("//button[normalize-space()='Back up now']");
  const auto finished = wait_for(R"((window.__statuses ?? []).find((s) => s.state !== "running"))", 30000);
  ASSERT_EQ(finished.value("ok", false), true) << finished.dump() << shows();
  EXPECT_EQ(finished["value"]["state"], "done") << finished.dump();
  EXPECT_EQ(finished["value"]["uploaded"], 0) << finished.dump();

  for (const auto& request : testing::request_log({.token = account_.token, .origin = {}})) {
    const bool upload = (request.origin == "object" && request.method == "PUT") ||
                        request.path.find("/storage/upload-url") != std::string::npos ||
                        request.path.find("/storage/multipart/") != std::string::npos ||
                        request.path.find("/storage/confirm") != std::string::npos;
    EXPECT_FALSE(upload) << request.method << " " << request.path;
  }
  EXPECT_EQ(wait_for(meta), resolved("Up to date · 50 files · 450 B · backed up just now")) << shows();
}

// A file in a folder of the account, with bytes no other file has.
class Downloads : public Transfers {
 protected:
  void stock_account() override {
    for (std::size_t index = 0; index < 300'000; ++index) cloud_bytes_.push_back(static_cast<char>((index * 7919 + index / 251) % 256));
    const auto folder = find_or_create_folder(default_api_base(), account_.token, std::nullopt, "Reports");
    ASSERT_TRUE(folder.has_value());
    const auto local = home_ / "to-upload" / "Summary.bin";
    testing::write_file(local, cloud_bytes_);
    ASSERT_TRUE(upload_file(default_api_base(), account_.token, local, "Summary.bin", *folder, {}).has_value());
    std::filesystem::remove(local);
  }

  std::string cloud_bytes_;
};

TEST_F(Downloads, AFileDownloadedFromAFolderIsSavedWhereTheSaveDialogSaysWithTheCloudsBytes) {
  click("//div[@role='row']//button[normalize-space()='Reports']");
  const std::string row = "//div[@role='row'][.//*[normalize-space()='Summary.bin']]";
  element(row);
  ASSERT_EQ(run(R"(document.querySelector(".crumbs .crumb.current")?.textContent)"), resolved("Reports"));

  // Saved under another name than the file's, so the file on disk can only have come from the answer.
  const auto saved = home_ / "Downloads" / "Summary from the cloud.bin";
  std::filesystem::create_directories(saved.parent_path());
  answer_next_dialog(saved.string());
  click(row + "//button[@aria-label='Download']");

  const auto finished = wait_for(R"((() => {
      const rows = [...document.querySelectorAll('[aria-label="Transfers"] [role="listitem"]')];
      const row = rows.find((r) => r.querySelector(".xfer-name")?.textContent === "Summary from the cloud.bin");
      return row?.querySelector(".xfer-end")?.textContent === "✓";
    })())",
                                 20000);
  ASSERT_EQ(finished, resolved(true)) << shows();
  EXPECT_TRUE(testing::read_file(saved) == cloud_bytes_) << "the saved file does not hold the cloud's bytes";
  // Only the file itself is left in the folder: no temporary file of the download stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved.parent_path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace lumen::e2e
