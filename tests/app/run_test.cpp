/*
 * Checks the start-up helpers: which self-test, if any, the command line asks for, how raw argv
 * bytes become checked UTF-8 strings, and how the shell builder is assembled. The builder tests
 * look at its plugin list, its setup, window and exit hooks, and its command dispatcher. One test
 * builds the application context on a large-stack thread and checks its window, icon and assets.
 */
#include <gtest/gtest.h>

#include <array>

#include "src/app/run.hpp"

namespace lumen {
namespace {

using Kind = SelfTestRequest::Kind;

// The flag is only recognised as args[1] and must match exactly. Mount keeps the next two
// arguments and vfs the next one, dropping any that follow. Too few arguments means no request.
// Cache keeps none.
TEST(SelfTestRequest, FollowsTheArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<Kind> kind;
    std::vector<std::string> used;
  };
  const std::vector<Case> cases = {
      {{"prog"}, std::nullopt, {}},
      {{"prog", "--selftest-mount", "/data", "X"}, Kind::mount, {"/data", "X"}},
      {{"prog", "--selftest-mount", "/data", "X", "extra"}, Kind::mount, {"/data", "X"}},
      {{"prog", "--selftest-mount", "X"}, std::nullopt, {}},
      {{"prog", "--selftest-vfs", "Y"}, Kind::vfs, {"Y"}},
      {{"prog", "--selftest-vfs", "Y", "more", "args"}, Kind::vfs, {"Y"}},
      {{"prog", "--selftest-vfs"}, std::nullopt, {}},
      {{"prog", "--selftest-cache"}, Kind::cache, {}},
      {{"prog", "--selftest-cache", "ignored", "too"}, Kind::cache, {}},
      {{"prog", "--SELFTEST-CACHE"}, std::nullopt, {}},
      {{"prog", "--selftest-cache "}, std::nullopt, {}},
      {{"prog", " --selftest-cache"}, std::nullopt, {}},
      {{"prog", "--selftest-cach"}, std::nullopt, {}},
      {{"prog", "x", "--selftest-cache"}, std::nullopt, {}},
      {{"prog", "--autostart-hidden", "--selftest-cache"}, std::nullopt, {}},
      {{"--selftest-cache"}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    std::string line;
    // Brackets make stray spaces visible in a failure, e.g. "[prog][--selftest-cache ]".
    for (const auto& arg : c.args) line += "[" + arg + "]";
    const auto request = self_test_request(c.args);
    ASSERT_EQ(request.has_value(), c.kind.has_value()) << line;
    if (!request) continue;
    EXPECT_EQ(request->kind, *c.kind) << line;
    EXPECT_EQ(request->args, c.used) << line;
  }
}

// Valid multi-byte text passes through unchanged. Any invalid argument fails the whole read, with
// a message that counts argv from 0, so the first argument after the program name is index 1.
TEST(ReadArguments, KeepsUnicodeTextAndRefusesInvalidBytes) {
  // argv ends in a null pointer as a real main's does, while argc counts only the two strings.
  std::array<char*, 3> good = {const_cast<char*>("prog"), const_cast<char*>("Grüße/文件"), nullptr};
  EXPECT_EQ(read_arguments(2, good.data()), (std::vector<std::string>{"prog", "Grüße/文件"}));

  for (const char* bad : {"\xff", "abc\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    std::array<char*, 3> args = {const_cast<char*>("prog"), const_cast<char*>(bad), nullptr};
    const auto read = read_arguments(2, args.data());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "command-line argument 1 is not valid Unicode text");
  }
}

// Only the autostart plugin, the last of five, carries launch arguments: the flag that setup reads
// to start with the window hidden.
TEST(ShellBuilder, RegistersFivePluginsInOrderAndTheThreeHooks) {
  const ShellBuilder builder = make_shell_builder();
  ASSERT_EQ(builder.plugins.size(), 5u);
  const std::array kinds = {PluginKind::dialog, PluginKind::notification, PluginKind::updater, PluginKind::process,
                            PluginKind::autostart};
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(builder.plugins[i].kind, kinds[i]) << i;
  EXPECT_EQ(builder.plugins[4].launch_args, std::vector<std::string>{"--autostart-hidden"});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(builder.plugins[i].launch_args.empty());
  EXPECT_TRUE(builder.setup);
  EXPECT_EQ(builder.window_listeners.size(), 1u);
  EXPECT_TRUE(builder.before_exit);
  EXPECT_TRUE(builder.invoke);
}

// For a name it does not know, invoke returns false without calling the responder, leaving the
// shell to answer with unknown_command_text.
TEST(ShellBuilder, UnknownCommandIsLeftForTheShellToReject) {
  const ShellBuilder builder = make_shell_builder();
  auto core = std::make_shared<AppCore>(EventSink{}, 1);
  bool answered = false;
  Invocation call{"no_such_command", nlohmann::json::object(), AppHandle(core),
                  Responder([&](bool, std::string) { answered = true; })};
  EXPECT_FALSE(builder.invoke(std::move(call)));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(builder.unknown_command_text("no_such_command").empty());
}

TEST(ContextThread, BuildsTheContextWithWindowIconAndAssets) {
  const auto context = build_context_on_large_stack();
  EXPECT_EQ(context.window.label, "main");
  EXPECT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.assets.files.size(), 5u);
}

}  // namespace
}  // namespace lumen
