/*
 * Tests the folder helpers that read environment variables, the text given for system error codes,
 * and the version-four UUID generator. ScopedEnv sets and unsets the variables each step needs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <set>

#include "platform/env.hpp"
#include "platform/io_error.hpp"
#include "platform/uuid.hpp"
#include "support/host_env.hpp"

namespace lumen::platform {
namespace {

using testing::ScopedEnv;

TEST(EnvTest, FoldersFollowTheXdgVariablesThenHome) {
  ScopedEnv env;
  env.set("HOME", "/home/ann");
  env.set("XDG_CONFIG_HOME", std::nullopt);
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(config_dir(), std::filesystem::path("/home/ann/.config/com.lumenhold.drive"));
  // With no XDG variables, config goes under HOME/.config and data under HOME/.local/share, each
  // in its own differently named folder.
  EXPECT_EQ(app_data_dir(), std::filesystem::path("/home/ann/.local/share/Lumenhold Drive"));

  env.set("XDG_CONFIG_HOME", "/cfg");
  // An absolute XDG_CONFIG_HOME is used. A relative XDG_DATA_HOME is ignored, and the data folder
  // falls back to HOME.
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(config_dir(), std::filesystem::path("/cfg/com.lumenhold.drive"));
  EXPECT_EQ(app_data_dir(), std::filesystem::path("/home/ann/.local/share/Lumenhold Drive"));

  // An empty HOME counts as having no home, so the data folder, which has no XDG value left
  // either, has no answer.
  env.set("HOME", "");
  env.set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(home_dir(), std::nullopt);
  EXPECT_EQ(app_data_dir(), std::nullopt);

  env.set("TMPDIR", std::nullopt);
  // Without TMPDIR, temp_dir falls back to /tmp.
  EXPECT_EQ(temp_dir(), std::filesystem::path("/tmp"));
  env.set("TMPDIR", "/var/tmp");
  EXPECT_EQ(temp_dir(), std::filesystem::path("/var/tmp"));
}

TEST(IoErrorTest, SystemMessageWithTheCode) {
  // The text is the system message followed by the errno in parentheses. The error_code overload
  // gives the same form.
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(io_error_text(std::make_error_code(std::errc::not_a_directory)), "Not a directory (os error 20)");
}

TEST(UuidTest, VersionFourLowerCaseAndUnique) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto id = uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // 1000 calls must give 1000 distinct ids.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace lumen::platform
