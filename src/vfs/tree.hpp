#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/vfs/position_index.hpp"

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
// path builds no string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
template <typename Value>
using KeyMap = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

// A folder's entries in the order they were appended, indexed by the key of each name so that
// replacing or dropping an entry in a folder of 100,000 items is not a walk over its siblings.
// Entries are numbered in a deque (blocks of a few entries: a folder of 200,000 never asks for
// one block of tens of MiB, nor copies its entries as it grows); a replaced or dropped entry
// leaves a hole that is skipped, and the holes are squeezed out once they outnumber the entries.
class ChildList {
  struct Slot {
    std::string key;  // the name's key; empty in a hole
    CloudFsChild child;
    bool live = true;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CloudFsChild;
    using difference_type = std::ptrdiff_t;
    using pointer = const CloudFsChild*;
    using reference = const CloudFsChild&;

    const_iterator() = default;
    reference operator*() const { return at_->child; }
    pointer operator->() const { return &at_->child; }
    const_iterator& operator++() {
      ++at_;
      skip_holes();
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
    using SlotIterator = std::deque<Slot>::const_iterator;
    const_iterator(SlotIterator at, SlotIterator end) : at_(at), end_(end) { skip_holes(); }
    void skip_holes() {
      while (at_ != end_ && !at_->live) ++at_;
    }
    SlotIterator at_;
    SlotIterator end_;
  };

  // Drops an entry of the same name key, then appends child.
  void put(std::string name_key, CloudFsChild child);
  void erase(std::string_view name_key);
  CloudFsChild* find(std::string_view name_key);

  const_iterator begin() const { return {slots_.begin(), slots_.end()}; }
  const_iterator end() const { return {slots_.end(), slots_.end()}; }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }

 private:
  void drop_slot(std::uint32_t slot);
  std::string_view key_at(std::uint32_t slot) const { return slots_[slot].key; }

  std::deque<Slot> slots_;
  PositionIndex index_;  // name key -> its live slot
};

struct CloudFsTree {
  // Ordered by key bytes, so an item and everything below it ("docs", "docs\...") are found as
  // two ranges rather than by a scan of every key.
  std::map<std::string, CloudFsNode, std::less<>> nodes;
  KeyMap<ChildList> children;
};

// Cuts at the last "\": (text before it, text after it); no "\" gives ("", path). The views
// point into path.
std::pair<std::string_view, std::string_view> split_parent(std::string_view path);

CloudFsTree build_node_tables(std::vector<TreeEntry> entries);
void insert_node(CloudFsTree& tree, std::string_view path, CloudFsNode node);
void remove_subtree(CloudFsTree& tree, std::string_view key);
void update_node(CloudFsTree& tree, std::string_view key, std::string id, std::uint64_t size);

}  // namespace lumen
