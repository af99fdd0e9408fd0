#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace lumen {

// A hash index of positions in an array its owner keeps, found by the text key at each
// position (key_at(position) gives it). One flat table of (position, hash) pairs, probed in a
// line: building an index of 200,000 names touches one table cell per name instead of a bucket,
// a node and a fresh allocation, so the cost per name stays flat as folders and feeds grow.
// Positions are below 2^32 - 1; the table is at most half full.
class PositionIndex {
 public:
  static constexpr std::uint32_t npos = UINT32_MAX;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Room for count keys without regrowing.
  void reserve(std::size_t count) {
    std::size_t capacity = cells_.empty() ? 16 : cells_.size();
    while (capacity < 2 * count) capacity *= 2;
    if (capacity != cells_.size()) regrow(capacity);
  }

  template <class KeyAt>
  std::uint32_t find(std::string_view key, const KeyAt& key_at) const {
    if (cells_.empty()) return npos;
    const std::uint32_t hash = hash_of(key);
    for (std::size_t at = home(hash);; at = next(at)) {
      const Cell& cell = cells_[at];
      if (cell.position == npos) return npos;
      if (cell.hash == hash && key_at(cell.position) == key) return cell.position;
    }
  }

  // Records position under key and returns npos, or, when key is there already, returns the
  // position held for it and leaves it in place. The held position is in *slot either way, for
  // the caller to repoint.
  template <class KeyAt>
  std::uint32_t insert(std::string_view key, std::uint32_t position, const KeyAt& key_at, std::uint32_t** slot) {
    if (2 * (count_ + 1) > cells_.size()) reserve(count_ + 1);
    const std::uint32_t hash = hash_of(key);
    for (std::size_t at = home(hash);; at = next(at)) {
      Cell& cell = cells_[at];
      if (cell.position == npos) {
        cell = Cell{position, hash};
        ++count_;
        *slot = &cell.position;
        return npos;
      }
      if (cell.hash == hash && key_at(cell.position) == key) {
        *slot = &cell.position;
        return cell.position;
      }
    }
  }

  // Adds positions from..to-1 as insert would one after another, a later position of a key
  // taking the place of an earlier one (replaced(earlier) is told of each). One insert at a time
  // writes to a random cell, and in a table grown past the cache each is a miss; here a large
  // table is filled in the order of home cells, so the cells are written in one sweep and each
  // probe meets cells just written.
  template <class KeyAt, class Replaced>
  void insert_run(std::uint32_t from, std::uint32_t to, const KeyAt& key_at, const Replaced& replaced) {
    if (from >= to) return;
    reserve(count_ + (to - from));
    if (cells_.size() <= SWEEP_FROM_CELLS) {
      for (std::uint32_t position = from; position < to; ++position) {
        place(Cell{position, hash_of(key_at(position))}, key_at, replaced);
      }
      return;
    }
    std::vector<Cell> run(to - from);
    for (std::uint32_t position = from; position < to; ++position) {
      run[position - from] = Cell{position, hash_of(key_at(position))};
    }
    sort_by_home(run);
    for (const Cell& cell : run) place(cell, key_at, replaced);
  }

  // Forgets key; returns the position it had, or npos.
  template <class KeyAt>
  std::uint32_t erase(std::string_view key, const KeyAt& key_at) {
    if (cells_.empty()) return npos;
    const std::uint32_t hash = hash_of(key);
    std::size_t hole = home(hash);
    for (;; hole = next(hole)) {
      const Cell& cell = cells_[hole];
      if (cell.position == npos) return npos;
      if (cell.hash == hash && key_at(cell.position) == key) break;
    }
    const std::uint32_t erased = cells_[hole].position;
    // Later cells of the run move back into the hole unless that would put them before their
    // home cell, so every key stays reachable from its home without markers of deleted cells.
    for (std::size_t at = next(hole); cells_[at].position != npos; at = next(at)) {
      const std::size_t from_home = (at - home(cells_[at].hash)) & mask();
      if (from_home >= ((at - hole) & mask())) {
        cells_[hole] = cells_[at];
        hole = at;
      }
    }
    cells_[hole] = Cell{};
    --count_;
    return erased;
  }

  // Calls move(position) for every position held and keeps what it returns instead.
  template <class Move>
  void repoint_all(const Move& move) {
    for (Cell& cell : cells_) {
      if (cell.position != npos) cell.position = move(cell.position);
    }
  }

 private:
  struct Cell {
    std::uint32_t position = npos;
    std::uint32_t hash = 0;
  };

  // insert_run's step for one cell.
  template <class KeyAt, class Replaced>
  void place(const Cell& cell, const KeyAt& key_at, const Replaced& replaced) {
    for (std::size_t at = home(cell.hash);; at = next(at)) {
      Cell& here = cells_[at];
      if (here.position == npos) {
        here = cell;
        ++count_;
        return;
      }
      if (here.hash == cell.hash && key_at(here.position) == key_at(cell.position)) {
        replaced(here.position);
        here.position = cell.position;
        return;
      }
    }
  }

  // Below this many cells (128 KiB) the table stays in the cache and sorting would cost more
  // than it saves.
  static constexpr std::size_t SWEEP_FROM_CELLS = std::size_t{1} << 14;
  static constexpr unsigned RADIX_BITS = 11;

  // Stable, so cells of one key keep the order of their positions. A radix sort of the home
  // cell's bits, a digit per pass: each pass reads the run once and writes it once.
  void sort_by_home(std::vector<Cell>& run) const {
    std::vector<Cell> sorted(run.size());
    const auto home_bits = static_cast<unsigned>(std::countr_zero(cells_.size()));
    for (unsigned shift = 0; shift < home_bits; shift += RADIX_BITS) {
      const auto digit = [&](const Cell& cell) { return (home(cell.hash) >> shift) & ((1u << RADIX_BITS) - 1); };
      std::array<std::uint32_t, std::size_t{1} << RADIX_BITS> start{};
      for (const Cell& cell : run) ++start[digit(cell)];
      std::uint32_t sum = 0;
      for (std::uint32_t& each : start) sum += std::exchange(each, sum);
      for (const Cell& cell : run) sorted[start[digit(cell)]++] = cell;
      run.swap(sorted);
    }
  }

  static std::uint32_t hash_of(std::string_view key) {
    const std::uint64_t full = std::hash<std::string_view>{}(key);
    return static_cast<std::uint32_t>(full ^ (full >> 32));
  }
  std::size_t mask() const { return cells_.size() - 1; }
  std::size_t home(std::uint32_t hash) const { return hash & mask(); }
  std::size_t next(std::size_t at) const { return (at + 1) & mask(); }

  // The stored hashes place every cell again; no key is read.
  void regrow(std::size_t capacity) {
    std::vector<Cell> old(capacity);
    old.swap(cells_);
    for (const Cell& cell : old) {
      if (cell.position == npos) continue;
      std::size_t at = home(cell.hash);
      while (cells_[at].position != npos) at = next(at);
      cells_[at] = cell;
    }
  }

  std::vector<Cell> cells_;
  std::size_t count_ = 0;
};

}  // namespace lumen
