/*
 * Moves a PageChannel from one load to the next. Each app page load gets a fresh number from
 * loads_begun and a new key; hand_out_key gives that key out once, and accepts_key checks it from
 * then on. Listeners belong to one load and are cleared whenever the load changes.
 */
#include "src/shell/page_channel.hpp"


namespace lumen {

void begin_page_load(PageChannel& channel, std::string key) {
  // Pre-incrementing keeps load numbers at 1 or above, since 0 means no load: the first load is 1,
  // the second 2.
  channel.load = ++channel.loads_begun;
  channel.key = std::move(key);
  channel.key_handed_out = false;
  channel.listeners.clear();
}

void end_page_load(PageChannel& channel) {
  channel.load = 0;
  channel.key.clear();
  // Marking the key as handed out also makes hand_out_key refuse until the next begin_page_load.
  channel.key_handed_out = true;
  channel.listeners.clear();
}

std::optional<ChannelGrant> hand_out_key(PageChannel& channel) {
  if (channel.load == 0 || channel.key_handed_out) return std::nullopt;
  channel.key_handed_out = true;
  return ChannelGrant{channel.key, channel.load};
}

bool accepts_key(const PageChannel& channel, std::string_view key) {
  // An empty key is always refused, and no key is accepted before the bridge has taken it.
  return channel.load != 0 && channel.key_handed_out && !key.empty() && key == channel.key;
}

std::uint64_t add_listener(PageChannel& channel, std::string event) {
  // Listener ids keep counting across loads, so an id from an old load never matches a new
  // listener.
  const std::uint64_t id = channel.next_listener_id++;
  channel.listeners.push_back({id, std::move(event)});
  return id;
}

void remove_listener(PageChannel& channel, std::uint64_t id) {
  std::erase_if(channel.listeners, [id](const PageChannel::Listener& listener) { return listener.id == id; });
}

std::vector<std::uint64_t> listeners_of(const PageChannel& channel, std::string_view event) {
  std::vector<std::uint64_t> ids;
  for (const auto& listener : channel.listeners) {
    if (listener.event == event) ids.push_back(listener.id);
  }
  return ids;
}

}  // namespace lumen
