#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/vfs/position_index.hpp"

namespace lumen {

// (key, value) entries in the order they were appended, each found by its key through a
// PositionIndex: finding, replacing or dropping one of 200,000 entries touches one cell of the
// index and the entry itself, with no walk over the others and no allocation of its own.
// Entries are numbered in a deque (blocks of a few entries: 200,000 never ask for one block of
// tens of MiB, nor copy their entries as they grow); a dropped entry leaves a hole that is
// skipped, and the holes are squeezed out once they outnumber the entries. An entry's key must
// not be changed through an iterator.
template <class Value>
class KeyedSlots {
 public:
  using Entry = std::pair<std::string, Value>;

 private:
  struct Slot {
    Entry entry;  // the key is empty in a hole
    bool live = true;
  };
  using Slots = std::deque<Slot>;

 public:
  template <bool Const>
  class basic_iterator {
    using SlotIterator = std::conditional_t<Const, typename Slots::const_iterator, typename Slots::iterator>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Entry*, Entry*>;
    using reference = std::conditional_t<Const, const Entry&, Entry&>;

    basic_iterator() = default;
    basic_iterator(SlotIterator at, SlotIterator end) : at_(at), end_(end) { skip_holes(); }
    operator basic_iterator<true>() const
      requires(!Const)
    {
      return {at_, end_};
    }

    reference operator*() const { return at_->entry; }
    pointer operator->() const { return &at_->entry; }
    basic_iterator& operator++() {
      ++at_;
      skip_holes();
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const basic_iterator& other) const { return at_ == other.at_; }

   private:
    void skip_holes() {
      while (at_ != end_ && !at_->live) ++at_;
    }
    SlotIterator at_{};
    SlotIterator end_{};
  };
  using iterator = basic_iterator<false>;
  using const_iterator = basic_iterator<true>;

  iterator begin() { return {slots_.begin(), slots_.end()}; }
  iterator end() { return {slots_.end(), slots_.end()}; }
  const_iterator begin() const { return {slots_.begin(), slots_.end()}; }
  const_iterator end() const { return {slots_.end(), slots_.end()}; }
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  // Room in the index for count keys without regrowing.
  void reserve(std::size_t count) { index_.reserve(count); }

  iterator find(std::string_view key) { return at_slot(index_.find(key, key_at()), *this); }
  const_iterator find(std::string_view key) const { return at_slot(index_.find(key, key_at()), *this); }
  bool contains(std::string_view key) const { return index_.find(key, key_at()) != PositionIndex::npos; }
  Value& at(std::string_view key) { return slots_[slot_of(key)].entry.second; }
  const Value& at(std::string_view key) const { return slots_[slot_of(key)].entry.second; }

  // The entry of key takes value where it stands, or (key, value) is appended.
  void insert_or_assign(std::string key, Value value) {
    index_appended();
    std::uint32_t* held = nullptr;
    const auto slot = static_cast<std::uint32_t>(slots_.size());
    const std::uint32_t existing = index_.insert(key, slot, key_at(), &held);
    if (existing != PositionIndex::npos) {
      slots_[existing].entry.second = std::move(value);
      return;
    }
    slots_.push_back(Slot{Entry{std::move(key), std::move(value)}});
    indexed_end_ = slots_.size();
  }

  // (key, value) is appended, and an entry of the same key dropped: one probe of the index
  // whether or not the key is there already.
  void put_last(std::string key, Value value) {
    index_appended();
    const auto slot = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{Entry{std::move(key), std::move(value)}});
    indexed_end_ = slots_.size();
    std::uint32_t* held = nullptr;
    const std::uint32_t replaced = index_.insert(slots_.back().entry.first, slot, key_at(), &held);
    if (replaced == PositionIndex::npos) return;
    *held = slot;
    drop_slot(replaced);
  }

  void erase(std::string_view key) {
    index_appended();
    const std::uint32_t slot = index_.erase(key, key_at());
    if (slot != PositionIndex::npos) drop_slot(slot);
  }

  // For filling in bulk: appends (key, value) unindexed. Until index_appended() the entry is
  // neither found nor counted, and an earlier entry of its key is still listed.
  void append(std::string key, Value value) { slots_.push_back(Slot{Entry{std::move(key), std::move(value)}}); }

  // Indexes what append() added, all in one run; of entries of one key the last stays, as
  // put_last one by one would have left it.
  void index_appended() {
    if (indexed_end_ == slots_.size()) return;
    index_.insert_run(static_cast<std::uint32_t>(indexed_end_), static_cast<std::uint32_t>(slots_.size()), key_at(),
                      [this](std::uint32_t earlier) { slots_[earlier] = Slot{Entry{}, false}; });
    indexed_end_ = slots_.size();
    squeeze_if_sparse();
  }

 private:
  auto key_at() const {
    return [this](std::uint32_t at) -> std::string_view { return slots_[at].entry.first; };
  }

  template <class Self>
  static auto at_slot(std::uint32_t slot, Self& self) {
    if (slot == PositionIndex::npos) return self.end();
    return decltype(self.end())(self.slots_.begin() + slot, self.slots_.end());
  }

  // As the standard containers' at(): a missing key is the caller's mistake.
  std::uint32_t slot_of(std::string_view key) const {
    const std::uint32_t slot = index_.find(key, key_at());
    if (slot == PositionIndex::npos) throw std::out_of_range("no entry of that key");
    return slot;
  }

  void drop_slot(std::uint32_t slot) {
    slots_[slot] = Slot{Entry{}, false};
    squeeze_if_sparse();
  }

  void squeeze_if_sparse() {
    const std::size_t holes = slots_.size() - index_.size();
    if (holes < 16 || holes <= index_.size()) return;
    // Squeezing moves entries down, so every index entry is pointed at its entry's new place.
    std::vector<std::uint32_t> moved_to(slots_.size());
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
      moved_to[i] = kept;
      if (!slots_[i].live) continue;
      if (kept != i) slots_[kept] = std::move(slots_[i]);
      ++kept;
    }
    slots_.erase(slots_.begin() + kept, slots_.end());
    indexed_end_ = kept;
    index_.repoint_all([&](std::uint32_t old_slot) { return moved_to[old_slot]; });
  }

  Slots slots_;
  std::size_t indexed_end_ = 0;  // slots from here on were appended and are not indexed yet
  PositionIndex index_;          // key -> its live slot
};

}  // namespace lumen
