/*
 * Tests PageChannel, which ties a key and event listeners to a single page load. begin_page_load
 * sets the key for a new load. hand_out_key gives it only to the first asker. accepts_key accepts
 * only a key that has been handed out in the current load. end_page_load closes the load.
 */
#include "src/shell/page_channel.hpp"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TEST(PageChannel, KeyGoesToTheFirstAskerOfALoadAndOpensOnlyThatLoad) {
  PageChannel channel;
  // With no load begun there is nothing to hand out.
  EXPECT_FALSE(hand_out_key(channel)) << "no page is loaded yet";

  begin_page_load(channel, "first");
  EXPECT_FALSE(accepts_key(channel, "first")) << "not handed out yet";
  const auto grant = hand_out_key(channel);
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->key, "first");
  // Within one load the key is handed out once, and every later asker gets nothing.
  EXPECT_FALSE(hand_out_key(channel)) << "a second asker of the same load";
  EXPECT_TRUE(accepts_key(channel, "first"));

  begin_page_load(channel, "second");
  const auto next = hand_out_key(channel);
  ASSERT_TRUE(next);
  // Each load gets its own id. Starting a new load stops the old key from being accepted.
  EXPECT_NE(next->load, grant->load);
  EXPECT_FALSE(accepts_key(channel, "first"));
  EXPECT_TRUE(accepts_key(channel, "second"));

  end_page_load(channel);
  EXPECT_FALSE(accepts_key(channel, "second"));
  // After end_page_load no key is accepted, the empty string included, and none is handed out.
  EXPECT_FALSE(accepts_key(channel, ""));
  EXPECT_FALSE(hand_out_key(channel));
}

TEST(PageChannel, ListenersBelongToTheLoadThatListened) {
  PageChannel channel;
  begin_page_load(channel, "first");
  const auto old_ping = add_listener(channel, "ping");
  begin_page_load(channel, "second");
  const auto ping = add_listener(channel, "ping");
  const auto pong = add_listener(channel, "pong");

  EXPECT_NE(ping, old_ping) << "ids never repeat across loads";
  EXPECT_EQ(listeners_of(channel, "ping"), std::vector<std::uint64_t>{ping});
  // Removing a listener from an earlier load, or a listener for another event, leaves ping's
  // current listener in place. listeners_of lists only the current load's listeners.
  remove_listener(channel, old_ping);
  remove_listener(channel, pong);
  EXPECT_EQ(listeners_of(channel, "ping"), std::vector<std::uint64_t>{ping});
  EXPECT_TRUE(listeners_of(channel, "pong").empty());
}

}  // namespace
}  // namespace lumen
