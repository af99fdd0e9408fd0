#include <gtest/gtest.h>

#include "e2e/window_fixture.hpp"
#include "support/host_env.hpp"

namespace lumen::e2e {
namespace {

nlohmann::json refused(const std::string& key, const std::string& command) {
  return {{"ok", false},
          {"value", "invalid args `" + key + "` for command `" + command +
                        "`: invalid value: a string with a NUL character, expected a string without NUL characters"},
          {"type", "string"}};
}

// Through the real channel, a NUL in a path or a credential key would cut it short and name
// another file or entry; the host refuses the call before the command acts.
TEST_F(MainWindow, PathAndCredentialKeyWithANulAreRefusedAndNothingIsTouched) {
  const auto victim = home_ / "victim.txt";
  lumen::testing::write_file(victim, "keep me");
  const std::string cut_victim = nlohmann::json(victim.string()).dump() + R"( + "\u0000.x")";
  EXPECT_EQ(run(R"(window.__lumen.invoke("remove_file", {path: )" + cut_victim + "})"), refused("path", "remove_file"));
  EXPECT_EQ(lumen::testing::read_file(victim), "keep me");

  // No credential store may be reachable here; the refusal must come before any store is asked.
  const auto token_before = run(R"(window.__lumen.invoke("token_get"))");
  EXPECT_EQ(run(R"(window.__lumen.invoke("secret_set", {key: "auth-token\u0000x", value: "overwritten"}))"),
            refused("key", "secret_set"));
  EXPECT_EQ(run(R"(window.__lumen.invoke("token_get"))"), token_before);
}

}  // namespace
}  // namespace lumen::e2e
