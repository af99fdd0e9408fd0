#include "platform/large_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace lumen::platform {
namespace {

// A stretch shorter than two large pages may hold none whole.
constexpr std::size_t kWorthAdvising = std::size_t{4} << 20;

}  // namespace

void advise_large_pages(const void* data, std::size_t size) {
  if (size < kWorthAdvising) return;
  // Advice applies to whole pages: those that lie inside the stretch.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + size) / page * page;
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

void reserve_large_buffer(std::string& text, std::size_t size) {
  text.reserve(size);
  advise_large_pages(text.data(), text.capacity());
}

}  // namespace lumen::platform
