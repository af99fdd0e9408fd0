// My files in the real window at the default size and at the smallest the window allows, with a
// row selected: every name stays readable, the Name sort button takes a click, and the sidebar's
// and the toolbar's controls lie inside the window, uncut and uncovered. A screenshot of each size
// is kept with the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "core/remote_folders.hpp"
#include "e2e/sign_in_steps.hpp"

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
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX !== "visible" || style.overflowY !== "visible") {
        if (cut(up.getBoundingClientRect())) return "cut by ." + up.className;
      }
    }
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el.contains(hit) ? "" : "covered by ." + (hit?.className || hit?.tagName);
  })";

class Layout : public SignInWindow {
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
    // Sync, Settings; My files, New folder, Scan, Import, Search; two filters, Refresh, the view switch.
    EXPECT_EQ(placed["value"].size(), 11u) << placed.dump();

    // Kept once the page has been painted at this size.
    run("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 1500))))");
    save_screenshot("my-files-" + named + ".png");
  }
}

}  // namespace
}  // namespace lumen::e2e
