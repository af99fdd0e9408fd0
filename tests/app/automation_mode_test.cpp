// Built twice: as the dev build compiles it, and with the definition a release build carries.
#include <gtest/gtest.h>

#include "src/shell/automation_mode.hpp"

namespace lumen {
namespace {

#ifdef LUMEN_NO_AUTOMATION
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

TEST(AutomationMode, OnlyABuildOtherThanReleaseTakesTheFlag) {
  EXPECT_EQ(automation_requested({"prog", "--automation"}), !kReleaseBuild);
  EXPECT_EQ(automation_requested({"prog", "--autostart-hidden", "--automation"}), !kReleaseBuild);
  EXPECT_FALSE(automation_requested({"prog"}));
  EXPECT_FALSE(automation_requested({"prog", "--Automation"}));
}

}  // namespace
}  // namespace lumen
