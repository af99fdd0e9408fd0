#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

// The page load the channel serves, and what belongs to it. Calls prove they come from the
// bridge of this load with its key; answers and events carry its number, so nothing meant
// for one load ever settles or reaches another (call ids start again at 1 in every load).
// Plain data, used on the main thread only.
struct PageChannel {
  std::uint64_t load = 0;  // 0 while no app page is loaded: nothing is accepted
  std::string key;
  bool key_handed_out = false;
  struct Listener {
    std::uint64_t id;
    std::string event;
  };
  std::vector<Listener> listeners;  // of this load only
  std::uint64_t loads_begun = 0;
  std::uint64_t next_listener_id = 1;
};

// An app page was committed: a new load with a new key; the old load's listeners go.
void begin_page_load(PageChannel& channel, std::string key);
// Something other than an app page was committed.
void end_page_load(PageChannel& channel);

struct ChannelGrant {
  std::string key;
  std::uint64_t load;
};
// The key goes to the first asker of a load only: the bridge, which asks before any other
// script of the page runs.
std::optional<ChannelGrant> hand_out_key(PageChannel& channel);
bool accepts_key(const PageChannel& channel, std::string_view key);

std::uint64_t add_listener(PageChannel& channel, std::string event);
void remove_listener(PageChannel& channel, std::uint64_t id);
std::vector<std::uint64_t> listeners_of(const PageChannel& channel, std::string_view event);

}  // namespace lumen
