#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace lumen::platform {

// Asks the system to back the memory with large pages where it can. Memory of many megabytes
// touched for the first time in 4 KiB pages costs a fault per page, which on some machines
// takes longer than filling it. Only a hint: it changes nothing else, and small or unaligned
// stretches are left as they are. Call it before the memory is first written.
void advise_large_pages(const void* data, std::size_t size);

// Reserves room for `size` bytes in `text`, advised as above.
void reserve_large_buffer(std::string& text, std::size_t size);

// Doubles the room of a list that grows to one record per file, hundreds of thousands for a large
// folder: the new room is advised as above before the records move into it.
template <typename T>
void grow_advised(std::vector<T>& items) {
  std::vector<T> larger;
  larger.reserve(std::max<std::size_t>(64, items.capacity() * 2));
  advise_large_pages(larger.data(), larger.capacity() * sizeof(T));
  std::move(items.begin(), items.end(), std::back_inserter(larger));
  items.swap(larger);
}

}  // namespace lumen::platform
