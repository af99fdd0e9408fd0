#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/vfs/keyed_slots.hpp"

namespace lumen {

// The cloud drive's in-memory picture of the remote drive. Paths are relative to the drive's
// root, components joined by one "\", the root being the empty text; keys are paths through
// path_key. The tree has no lock: its owner keeps it behind a reader-writer lock.

// FILETIME of 2021-01-01 08:00:00 UTC: what every unknown (0) time is shown as.
inline constexpr std::uint64_t DEFAULT_FILE_TIME = 132539616000000000ULL;

struct CloudFsNode {
  std::string id;           // empty for the root and for a file not uploaded yet
  std::uint64_t size = 0;   // 0 for folders
  std::uint64_t mtime = 0;  // FILETIME; 0 = unknown
  bool is_dir = false;
  // The cloud's version of the file this node shows (the listing's date of its last change):
  // a write-back compares it with the cloud's current one. Empty = not known.
  std::string version = {};
};

// A copy of a node's fields as its folder lists it, with the name in its own case.
struct CloudFsChild {
  std::string name;
  std::string id;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool is_dir = false;
};

// One row of a full listing; "/" separators are accepted in path.
struct TreeEntry {
  std::string path;
  CloudFsNode node;
};

// Hashes std::string keys and looks them up by std::string_view, so a lookup by a part of a
// path builds no string. Deliberately not noexcept: the standard library then keeps each key's
// hash beside it and compares hashes before keys, so a probe of a table of many folder paths
// does not read the keys that merely share its bucket (each one a miss of the cache).
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
template <typename Value>
using KeyMap = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

// A folder's entries in the order they were appended, indexed by the key of each name so that
// replacing or dropping an entry in a folder of 100,000 items is not a walk over its siblings.
class ChildList {
  using Slots = KeyedSlots<CloudFsChild>;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CloudFsChild;
    using difference_type = std::ptrdiff_t;
    using pointer = const CloudFsChild*;
    using reference = const CloudFsChild&;

    const_iterator() = default;
    reference operator*() const { return at_->second; }
    pointer operator->() const { return &at_->second; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class ChildList;
    explicit const_iterator(Slots::const_iterator at) : at_(at) {}
    Slots::const_iterator at_;
  };

  // Drops an entry of the same name key, then appends child.
  void put(std::string name_key, CloudFsChild child) { slots_.put_last(std::move(name_key), std::move(child)); }
  void erase(std::string_view name_key) { slots_.erase(name_key); }
  CloudFsChild* find(std::string_view name_key) {
    const auto found = slots_.find(name_key);
    return found == slots_.end() ? nullptr : &found->second;
  }

  // For a build of many entries: see KeyedSlots::append and index_appended.
  void append(std::string name_key, CloudFsChild child) { slots_.append(std::move(name_key), std::move(child)); }
  void index_appended() { slots_.index_appended(); }

  // Calls visit(name_key) for every entry, in order.
  template <class Visit>
  void for_each_key(const Visit& visit) const {
    for (const auto& [name_key, child] : slots_) visit(std::string_view(name_key));
  }

  const_iterator begin() const { return const_iterator(slots_.begin()); }
  const_iterator end() const { return const_iterator(slots_.end()); }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

 private:
  Slots slots_;
};

// Every node but the root has an entry in its folder's child list, so what lies below a folder
// is found by walking its lists, at the cost of that subtree alone.
struct CloudFsTree {
  KeyedSlots<CloudFsNode> nodes;
  KeyMap<ChildList> children;
};

// Cuts at the last "\": (text before it, text after it); no "\" gives ("", path). The views
// point into path.
std::pair<std::string_view, std::string_view> split_parent(std::string_view path);

CloudFsTree build_node_tables(std::vector<TreeEntry> entries);
void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node);
void remove_subtree(CloudFsTree& tree, std::string_view key);
void update_node(CloudFsTree& tree, std::string_view key, std::string id, std::uint64_t size);
// After a write-back: the item shows what was sent (id, size), when it was written and the
// cloud's version of it.
void update_written_node(CloudFsTree& tree, std::string_view key, const CloudFsNode& sent);
// The item at key, when it still has this id, is of this cloud version.
void set_node_version(CloudFsTree& tree, std::string_view key, std::string_view id, std::string version);
// The item at key, when it still has this id, shows mtime as its last-write time.
void set_node_time(CloudFsTree& tree, std::string_view key, std::string_view id, std::uint64_t mtime);

}  // namespace lumen
