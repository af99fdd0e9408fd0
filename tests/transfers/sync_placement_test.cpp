// The cloud-copy names must be the sync engine's own (ui/src/features/sync/engine/names.ts): the
// engine finds the copies the host made by these names.
#include "src/transfers/sync_placement.hpp"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(CloudCopyName, MarksBeforeTheLastDotUnlessItLeadsAndNumbersFromTheSecond) {
  struct Case {
    const char* name;
    int number;
    const char* copy;
  };
  const Case cases[] = {
      {"X.txt", 1, "X (cloud copy).txt"},
      {"X.txt", 2, "X (cloud copy 2).txt"},
      {"X.txt", 1000, "X (cloud copy 1000).txt"},
      {"archive.tar.gz", 1, "archive.tar (cloud copy).gz"},
      {"README", 1, "README (cloud copy)"},
      {".bashrc", 3, ".bashrc (cloud copy 3)"},
      {"..hidden.md", 1, "..hidden (cloud copy).md"},
      {"ends.", 1, "ends (cloud copy)."},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud_copy_name(c.name, c.number), c.copy) << c.name << " " << c.number;
}

}  // namespace
}  // namespace lumen
