// Paging through the change feed, against page sources that stand in for the service.
#include "core/changes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace lumen {
namespace {

// A feed of `pages` pages of one entry each, every page but the last promising more with a new
// cursor. Asked past the bound, it records that and ends, so that a listing without the bound
// fails here instead of reading for ever.
struct FeedOfPages {
  std::size_t pages;
  std::size_t asked = 0;
  bool asked_past_the_bound = false;

  std::expected<ChangesPage, ErrorKind> operator()(const std::optional<std::string>&) {
    ++asked;
    asked_past_the_bound = asked_past_the_bound || asked > kMaxChangePages;
    const std::string n = std::to_string(asked);
    const bool more = asked < pages && !asked_past_the_bound;
    return ChangesPage{{DriveChange{"file", "upsert", n, std::nullopt, "n" + n, 1}}, "cursor-" + n, more};
  }
};

TEST(ChangePages, AFeedThatNeverEndsFailsAtTheBoundWhileALongOneIsRead) {
  struct Case {
    const char* what;
    std::size_t pages;
    bool listed;
  };
  for (const auto& [what, pages, listed] :
       std::vector<Case>{{"as many pages as the bound", kMaxChangePages, true},
                         {"a feed that never ends", std::numeric_limits<std::size_t>::max(), false}}) {
    FeedOfPages feed{pages};
    const auto changes = read_change_pages(std::ref(feed));
    if (listed) {
      ASSERT_TRUE(changes) << what;
      EXPECT_EQ(changes->size(), kMaxChangePages) << what;
    } else {
      ASSERT_FALSE(changes) << what;
      EXPECT_EQ(changes.error(), ErrorKind::server) << what;
    }
    EXPECT_EQ(feed.asked, kMaxChangePages) << what;
    EXPECT_FALSE(feed.asked_past_the_bound) << what;
  }
}

}  // namespace
}  // namespace lumen
