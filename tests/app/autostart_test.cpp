#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/shell/autostart.hpp"
#include "support/host_env.hpp"

namespace lumen {
namespace {

TEST(Autostart, ExecValueQuotesEveryArgumentAsTheEntryFormatRequires) {
  EXPECT_EQ(desktop_exec_value({"/opt/Lumenhold Drive/lumenhold-drive", "--autostart-hidden"}),
            R"("/opt/Lumenhold Drive/lumenhold-drive" "--autostart-hidden")");
  // Quotes, backquotes, dollars and backslashes are escaped inside the quotes, and the
  // backslashes once more for the string value; a percent sign is doubled.
  EXPECT_EQ(desktop_exec_value({R"(/a"b`c$d\e%f)"}), R"("/a\\"b\\`c\\$d\\\\e%%f")");
}

TEST(Autostart, EnableWritesTheEntryDisableRemovesIt) {
  testing::TempHome home;

  EXPECT_EQ(autostart_is_enabled(), false);
  ASSERT_TRUE(autostart_enable({"--autostart-hidden"}).has_value());
  EXPECT_EQ(autostart_is_enabled(), true);
  const auto path = home.root() / "config" / "autostart" / "com.lumenhold.drive.desktop";
  ASSERT_EQ(autostart_entry_path(), path);
  std::ifstream entry(path);
  const std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\" \"--autostart-hidden\"\n"), std::string::npos);

  ASSERT_TRUE(autostart_disable().has_value());
  EXPECT_EQ(autostart_is_enabled(), false);
  EXPECT_TRUE(autostart_disable().has_value());
}

}  // namespace
}  // namespace lumen
