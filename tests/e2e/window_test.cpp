/*
 * Each test starts the program afresh through the MainWindow fixture, then evaluates JavaScript in
 * its page with run() and compares the {ok, value} object that comes back. Between them the tests
 * check where the page comes from and which content policy guards it, how host commands answer or
 * reject, how events from a worker thread reach a page listener, and which shell commands the
 * grant set refuses. The tray-host variant also takes a screenshot and closes the window, checking
 * that the process keeps answering afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/csp.hpp"
#include "core/api_base.hpp"
#include "e2e/window_fixture.hpp"
#include "platform/process.hpp"
#include "src/commands/dispatcher.hpp"

namespace lumen::e2e {
namespace {

TEST_F(MainWindow, PageComesFromTheAssetSetUnderThePolicyThatRefusesInlineScript) {
  // The page fetches its own address again because a loaded document does not expose its response
  // headers, and the status, content type and policy are wanted as the scheme handler sends them.
  const auto page = run(R"(fetch(location.href).then(async (reply) => ({
      href: location.href,
      status: reply.status,
      type: reply.headers.get("content-type"),
      policy: reply.headers.get("content-security-policy"),
      root: document.querySelectorAll("#root").length,
      title: document.title,
    })))");
  ASSERT_TRUE(page["ok"].get<bool>()) << page.dump();
  EXPECT_EQ(page["value"]["href"], "lumen://app/index.html");
  EXPECT_EQ(page["value"]["status"], 200);
  EXPECT_EQ(page["value"]["type"], "text/html; charset=utf-8");
  // The served header must equal the policy built from the default API base, so the header and the
  // configuration cannot drift apart.
  EXPECT_EQ(page["value"]["policy"], config::content_security_policy(default_api_base()));
  EXPECT_EQ(page["value"]["root"], 1);
  EXPECT_EQ(page["value"]["title"], "Lumenhold Drive");

  // A script is inserted after load; under a script-src that refuses inline code its body never
  // runs and a securitypolicyviolation event fires instead, so both flags are collected after 300
  // ms to give that event time to arrive.
  const auto inline_script = run(R"(new Promise((resolve) => {
      let refused = false;
      document.addEventListener("securitypolicyviolation", (e) => { if (e.violatedDirective.startsWith("script-src")) refused = true; });
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.appendChild(script);
      setTimeout(() => resolve({ran: window.__inlineRan === true, refused}), 300);
    }))");
  EXPECT_EQ(inline_script["value"], (nlohmann::json{{"ran", false}, {"refused", true}})) << inline_script.dump();
}

TEST_F(MainWindow, HostCommandAnswersAndUnknownCommandRejectsWithPlainText) {
  EXPECT_EQ(run(R"(window.__lumen.invoke("path_exists", {path: "/"}))"),
            (nlohmann::json{{"ok", true}, {"value", true}}));
  // Plugin-style names with a "|" go through the same invoke path as plain command names.
  EXPECT_EQ(run(R"(window.__lumen.invoke("plugin:app|version"))"),
            (nlohmann::json{{"ok", true}, {"value", "1.1.7"}}));
  // An unknown command rejects with a plain string, so the type is "string", and its text comes
  // from the dispatcher's own helper.
  EXPECT_EQ(run(R"(window.__lumen.invoke("no_such_command", {}))"),
            (nlohmann::json{{"ok", false}, {"value", command_not_found_text("no_such_command")}, {"type", "string"}}));
}

TEST_F(MainWindow, EventEmittedOnAWorkerThreadReachesTheListener) {
  // The listener is registered before the invoke, so an event delivered quickly is not missed; it
  // removes itself on the first event, and the page rejects after 5 s if none arrives.
  const auto received = run(R"(new Promise(async (resolve, reject) => {
      const unlisten = await window.__lumen.listen("e2e-ping", (event) => { unlisten(); resolve(event); });
      await window.__lumen.invoke("e2e_emit_from_worker", {event: "e2e-ping", payload: {n: 7, text: "from a worker"}});
      setTimeout(() => reject("no event arrived"), 5000);
    }))");
  ASSERT_TRUE(received["ok"].get<bool>()) << received.dump();
  EXPECT_EQ(received["value"]["event"], "e2e-ping");
  EXPECT_EQ(received["value"]["payload"], (nlohmann::json{{"n", 7}, {"text", "from a worker"}}));
}

TEST_F(MainWindow, ShellCommandsOutsideTheGrantSetAreRefused) {
  // All four names receive the same arguments, so each refusal is down to the command name alone
  // and reads "<name> not allowed".
  for (const char* command : {"plugin:window|set_title", "plugin:process|exit", "plugin:oauth|start", "plugin:window|show"}) {
    const auto refused = run(std::string("window.__lumen.invoke(\"") + command + "\", {label: \"main\", value: \"x\"})");
    EXPECT_EQ(refused, (nlohmann::json{{"ok", false}, {"value", std::string(command) + " not allowed"}, {"type", "string"}}))
        << command;
  }
  // A granted command given the same arguments resolves with null, which shows that the refusals
  // above do not come from the payload.
  EXPECT_EQ(run(R"(window.__lumen.invoke("plugin:webview|set_webview_zoom", {label: "main", value: 1.25}))"),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
}

using WithTrayHost = MainWindowWithTrayHost;

TEST_F(WithTrayHost, CloseHidesTheWindowAndTheProcessKeepsRunning) {
  // The display as the user would see it, window and page, saved with the test output,
  // once the page has been painted.
  run("new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 500))))");
  // Run after two animation frames and half a second, so the screenshot shows a painted page
  // rather than an empty window.
  std::filesystem::create_directories(LUMEN_E2E_OUTPUT);
  const auto shot = std::filesystem::path(LUMEN_E2E_OUTPUT) / "main-window.png";
  // ImageMagick's import grabs the root window, which captures the whole display and not only the
  // page.
  ASSERT_EQ(platform::run_process({"import", "-window", "root", shot.string()})->exit_code, 0);
  // The "%k" format prints the number of distinct colours; a frame of one flat colour gives 1, so
  // anything above 16 means real content was drawn.
  const auto colours = platform::run_process({"convert", shot.string(), "-format", "%k", "info:"}, {true});
  ASSERT_TRUE(colours.has_value());
  EXPECT_GT(std::stoi(colours->output), 16) << "the screenshot is blank";

  // The window is visible at first; the close request resolves with null, after which the window
  // reports itself hidden.
  EXPECT_EQ(run(R"(window.__lumen.invoke("plugin:window|is_visible", {label: "main"}))"),
            (nlohmann::json{{"ok", true}, {"value", true}}));
  EXPECT_EQ(run(R"(window.__lumen.invoke("plugin:window|close", {label: "main"}))"),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(run(R"(window.__lumen.invoke("plugin:window|is_visible", {label: "main"}))"),
            (nlohmann::json{{"ok", true}, {"value", false}}));
  // A command still answers after the close, which shows that the process and its page are still
  // running.
  EXPECT_EQ(run(R"(window.__lumen.invoke("path_exists", {path: "/"}))"),
            (nlohmann::json{{"ok", true}, {"value", true}}));
}

}  // namespace
}  // namespace lumen::e2e
