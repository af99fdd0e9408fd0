#pragma once

#include <cstddef>
#include <string>

namespace lumen::platform {

// Asks the system to back the memory with large pages where it can. Memory of many megabytes
// touched for the first time in 4 KiB pages costs a fault per page, which on some machines
// takes longer than filling it. Only a hint: it changes nothing else, and small or unaligned
// stretches are left as they are. Call it before the memory is first written.
void advise_large_pages(const void* data, std::size_t size);

// Reserves room for `size` bytes in `text`, advised as above.
void reserve_large_buffer(std::string& text, std::size_t size);

}  // namespace lumen::platform
