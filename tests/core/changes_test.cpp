// Paging through the change feed, against page sources that stand in for the service.
#include "core/changes.hpp"

#include "core/api_call.hpp"
#include "core/loopback_server.hpp"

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

// A feed bound by what its pages hold as well: pages of more entries than asked for fill the
// listing's bound in a few pages, whatever the number of pages.
TEST(ChangePages, AFeedIsReadUpToTheEntriesItMayHold) {
  const auto feed_of = [](std::size_t per_page, std::size_t pages, std::size_t& asked) {
    return [per_page, pages, &asked](const std::optional<std::string>&) -> std::expected<ChangesPage, ErrorKind> {
      ++asked;
      ChangesPage page{{}, "cursor-" + std::to_string(asked), asked < pages};
      for (std::size_t i = 0; i < per_page; ++i) page.changes.push_back(DriveChange{"file", "upsert", "i", std::nullopt, "n", 1});
      return page;
    };
  };
  struct Case {
    const char* what;
    std::size_t per_page, pages;
    bool listed;
    std::size_t asked;
  };
  for (const auto& c : std::vector<Case>{{"exactly the bound", 250, 4, true, 4},
                                         {"a page past the bound", 300, 10, false, 4},
                                         {"one page past it alone", 1001, 1, false, 1}}) {
    std::size_t asked = 0;
    const auto changes = read_change_pages(feed_of(c.per_page, c.pages, asked), 1000);
    EXPECT_EQ(changes.has_value(), c.listed) << c.what;
    if (!changes) {
      EXPECT_EQ(changes.error(), ErrorKind::server) << c.what;
    }
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

// One page far larger than any real one (a million entries) is refused as it arrives, not held.
TEST(ChangePages, APageLargerThanAnyAnswerFailsTheListing) {
  std::string page = R"({"hasMore":false,"changes":[)";
  const std::string entry = R"({"type":"file","op":"upsert","id":"0123456789","parentId":null,"name":"n.txt","size":1},)";
  while (page.size() < kApiAnswerLimit + 1024) page += entry;
  page += entry.substr(0, entry.size() - 1) + "]}";
  testing::LoopbackServer hostile("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) +
                                  "\r\nConnection: close\r\n\r\n" + page);
  const auto listing = list_change_history(hostile.origin() + "/api", "token");
  ASSERT_FALSE(listing.has_value());
  EXPECT_EQ(listing.error(), ErrorKind::server);
}

}  // namespace
}  // namespace lumen
