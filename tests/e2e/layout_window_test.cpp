// The real window at the default size and at the smallest the window allows. My files with a row
// selected: every name stays readable, the Name sort button takes a click, and the sidebar's and
// the toolbar's controls lie inside the window, uncut and uncovered. The transfers dock, the
// Memories page and a dialog taller than the window keep their controls in reach too. A
// screenshot of each is kept with the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/remote_folders.hpp"
#include "e2e/answered_dialogs.hpp"

namespace lumen::e2e {
namespace {

constexpr const char* kLongName =
    "Quarterly budget review for the northern regional offices with every appendix and the signed minutes.pdf";

// Why each control is not where a person can use it: cut by the window or by a scrolling
// ancestor, covered by something else at its centre, or without a size; an empty text when it is.
constexpr const char* kOutOfSight = R"((el) => {
    if (!el) return "missing";
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) return "no size";
    const cut = (box) => r.left < box.left - 0.5 || r.top < box.top - 0.5 || r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5;
    if (cut({left: 0, top: 0, right: innerWidth, bottom: innerHeight})) return "outside the window: " + JSON.stringify(r);
    // A fixed box (a dialog's backdrop) is placed by the window alone: its ancestors cut nothing in it.
    for (let at = el; at.parentElement && getComputedStyle(at).position !== "fixed"; at = at.parentElement) {
      const up = at.parentElement;
      const style = getComputedStyle(up);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") {
        if (cut(up.getBoundingClientRect())) return "cut by ." + up.className;
      }
    }
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el.contains(hit) ? "" : "covered by ." + (hit?.className || hit?.tagName);
  })";

class Layout : public AnsweredDialogsWindow {
 protected:
  void click(const std::string& xpath) {
    const auto found = element(xpath);
    ASSERT_FALSE(found.empty()) << xpath;
    ASSERT_EQ(driver_->click(found), "") << xpath;
  }

  // The window at this size, as the page measures it.
  void resize(int width, int height) {
    ASSERT_EQ(driver_->set_window_size(width, height), "");
    const auto sized = wait_for("innerWidth === " + std::to_string(width) + " && innerHeight === " + std::to_string(height));
    ASSERT_EQ(sized["ok"], true) << "the page is " << run("[innerWidth, innerHeight]").dump();
  }

  // Every control these selectors find, by its name, with why it is out of sight ("" when it is
  // not); at least `least` of them.
  void expect_in_sight(const std::string& selectors, std::size_t least) {
    const auto placed = run(std::string("(() => { const out_of_sight = ") + kOutOfSight + R"(;
        return [...document.querySelectorAll()" + nlohmann::json(selectors).dump() + R"()].map((el) =>
          [el.title || el.getAttribute("aria-label") || el.textContent.trim() || el.className, out_of_sight(el)]);
      })())");
    ASSERT_EQ(placed["ok"], true) << placed.dump();
    EXPECT_GE(placed["value"].size(), least) << selectors;
    for (const auto& control : placed["value"]) EXPECT_EQ(control[1], "") << control[0];
  }

  // Kept once the page has been painted as it is now.
  void keep_screenshot(const std::string& name) {
    run("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 1500))))");
    save_screenshot(name);
  }

  // The Name column's sort state, as a script literal.
  std::string name_sort() { return run(std::string(kNameSort))["value"].dump(); }

  static constexpr const char* kNameSort =
      R"(document.querySelector('.fhead .sort-btn')?.closest('[aria-sort]')?.getAttribute("aria-sort"))";
};

TEST_F(Layout, NamesAndControlsStayInSightAtTheDefaultAndTheSmallestWindowWithARowSelected) {
  const auto account = account_with_files({"Plan.txt", "Holiday.jpg", kLongName});
  ASSERT_TRUE(find_or_create_folder(default_api_base(), account.token, std::nullopt, "Projects").has_value());
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Plan.txt");

  struct Size {
    int width, height;
    bool rail;  // the details rail shows beside the list at this width
  };
  for (const Size size : {Size{1160, 780, true}, Size{900, 600, false}}) {
    const std::string named = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(named);
    resize(size.width, size.height);
    click("//*[@role='row' and .//*[@title=" + nlohmann::json(kLongName).dump() + "]]//*[contains(@class,'name-text')]");
    const auto selected = wait_for(R"((() => {
        const row = document.querySelector('.frow.item.selected');
        const rail = document.querySelector('.rail');
        return row && {rail: !!rail && rail.getBoundingClientRect().width > 0};
      })())");
    ASSERT_EQ(selected["ok"], true) << "no row is selected";
    EXPECT_EQ(selected["value"]["rail"], size.rail);

    // Every name cell, the header's too, and the label that shows the name inside it.
    const auto widths = run(R"((() => [...document.querySelectorAll('.frow:not(.section) .name-cell')].map((cell) => {
        const label = cell.querySelector('.name-text, .name-btn, .sort-btn');
        return {cell: Math.round(cell.getBoundingClientRect().width), label: Math.round(label.getBoundingClientRect().width),
                whole: label.scrollWidth, name: label.textContent};
      }))())");
    ASSERT_EQ(widths["ok"], true) << widths.dump();
    ASSERT_EQ(widths["value"].size(), 5u) << widths.dump();  // the header, the folder and three files
    for (const auto& cell : widths["value"]) {
      EXPECT_GE(cell["cell"].get<int>(), 120) << cell.dump();
      // A label narrower than its name shows the name cut with an ellipsis, never cut to nothing.
      EXPECT_GE(cell["label"].get<int>(), std::min(cell["whole"].get<int>(), 60)) << cell.dump();
    }
    std::cout << named << " name cells: " << widths["value"].dump() << "\n";

    const std::string before = name_sort();
    click("//*[contains(@class,'fhead')]//button[contains(@class,'sort-btn') and starts-with(normalize-space(),'Name')]");
    EXPECT_EQ(wait_for(std::string(kNameSort) + " !== " + before),
              (nlohmann::json{{"ok", true}, {"value", true}}))
        << "the Name sort did not change from " << before;

    const auto placed = run(std::string("(() => { const out_of_sight = ") + kOutOfSight + R"(;
        const navs = [...document.querySelectorAll('.side .nav')];
        const named = (text) => navs.find((button) => button.textContent.trim() === text);
        const controls = {Sync: named("Sync"), Settings: named("Settings")};
        for (const button of document.querySelectorAll('.toolbar button, .toolbar input, .tablebar button, .tablebar select')) {
          controls["toolbar " + (button.title || button.getAttribute("aria-label") || button.textContent.trim())] = button;
        }
        return Object.fromEntries(Object.entries(controls).map(([name, el]) => [name, out_of_sight(el)]));
      })())");
    ASSERT_EQ(placed["ok"], true) << placed.dump();
    for (const auto& [control, problem] : placed["value"].items()) EXPECT_EQ(problem, "") << control;
    // Sync, Settings; My files, New folder, Scan, Import, Search; Refresh, the view switch; and, with a
    // row selected, the selection's Download, Move, Compress, Delete and Clear where the filters were.
    EXPECT_EQ(placed["value"].size(), 14u) << placed.dump();

    keep_screenshot("my-files-" + named + ".png");
  }
}

TEST_F(Layout, TheDockTheMemoriesButtonAndATallDialogStayInReach) {
  const auto account = account_with_files({"Plan.txt"});
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Plan.txt");

  // Two uploads fill the dock; after Clear finished it stays, empty, where the rail's buttons are.
  std::vector<std::string> paths;
  for (const char* name : {"Budget.csv", "Notes.txt"}) {
    testing::write_file(home_ / "picked" / name, "picked\n");
    paths.push_back((home_ / "picked" / name).string());
  }
  answer_next_dialog(paths);
  click("//aside//button[normalize-space()='Upload']");
  ASSERT_EQ(wait_for("[...document.querySelectorAll('.dock .xfer-end')].filter((end) => end.textContent === '✓').length === 2",
                     20000)["ok"],
            true);
  click("//*[@aria-label='Transfers']//button[normalize-space()='Clear finished']");
  ASSERT_EQ(wait_for("document.querySelector('.dock')?.textContent.includes('No transfers.')")["ok"], true);

  for (const auto& [width, height] : {std::pair{1160, 780}, std::pair{900, 600}}) {
    const std::string named = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(named);
    resize(width, height);
    click("//*[@role='row' and .//*[@title='Plan.txt']]//*[contains(@class,'name-text')]");
    ASSERT_EQ(wait_for("!!document.querySelector('.frow.item.selected')")["ok"], true);
    // A toast passes over the dock for a few seconds; the dock's own place is what counts.
    ASSERT_EQ(wait_for("!document.querySelector('.toast')", 15000)["ok"], true);
    // The details rail shows beside the list on the wide window only.
    expect_in_sight(width > 1000 ? ".dock, .dock button, .rail-actions button" : ".dock, .dock button", width > 1000 ? 4 : 3);
    // The head's parts share one line: their middles lie within a few pixels of each other.
    const auto head = run(R"((() => {
        const middles = [...document.querySelectorAll('.dock-head > *')].map((el) => {
          const r = el.getBoundingClientRect();
          return r.top + r.height / 2;
        });
        return Math.round(Math.max(...middles) - Math.min(...middles));
      })())");
    EXPECT_LE(head["value"].get<int>(), 4) << "the dock's head wraps: " << head.dump();
    keep_screenshot("dock-" + named + ".png");
  }

  // At the smallest size the Memories settings button keeps its picture when its label gives way.
  click("//nav[@aria-label='Navigation']//button[normalize-space()='Memories']");
  ASSERT_EQ(wait_for("!!document.querySelector('.toolbar button[title=\"Memories settings\"]')")["ok"], true);
  expect_in_sight(".toolbar button", 1);
  const auto picture = run(R"((() => {
      const button = document.querySelector('.toolbar button[title="Memories settings"]');
      const svg = button.querySelector('svg');
      if (!svg) return "no picture";
      const box = svg.getBoundingClientRect(), inside = button.getBoundingClientRect(), drawn = svg.getBBox();
      if (box.width < 12 || box.height < 12) return "a picture of " + box.width + " x " + box.height;
      if (box.left < inside.left || box.right > inside.right) return "the picture leaves its button";
      return drawn.width > 4 && drawn.height > 4 && getComputedStyle(svg).stroke !== "none" ? "" : "an empty picture";
    })())");
  EXPECT_EQ(picture["value"], "") << picture.dump();
  keep_screenshot("memories-900x600.png");

  // Settings holds more than the window's height: it scrolls inside itself, with its title and
  // its buttons on screen.
  click("//nav[@aria-label='Navigation']//button[normalize-space()='Settings']");
  ASSERT_EQ(wait_for("!!document.querySelector('.modal.settings')")["ok"], true);
  expect_in_sight(".modal.settings h2, .modal.settings .set-head button, .modal.settings .set-foot button", 3);
  const auto scrolled = run(R"((() => {
      const modal = document.querySelector('.modal.settings');
      const box = modal.getBoundingClientRect();
      const scroller = [modal, ...modal.querySelectorAll('*')].find((el) =>
        el.scrollHeight > el.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(el).overflowY));
      if (!scroller) return "nothing scrolls";
      const whole = box.height + scroller.scrollHeight - scroller.clientHeight;
      scroller.scrollTop = scroller.scrollHeight;
      return {inside: box.top >= 0 && box.bottom <= innerHeight, taller: whole > innerHeight, moved: scroller.scrollTop > 0};
    })())");
  EXPECT_EQ(scrolled["value"], (nlohmann::json{{"inside", true}, {"taller", true}, {"moved", true}})) << scrolled.dump();
  expect_in_sight(".modal.settings h2, .modal.settings .set-foot button", 2);
  keep_screenshot("tall-dialog-900x600.png");
}

}  // namespace
}  // namespace lumen::e2e
