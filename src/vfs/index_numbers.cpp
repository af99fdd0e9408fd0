#include "src/vfs/index_numbers.hpp"

namespace lumen {
namespace {

// FNV-1a over the bytes, then a 64-bit finalizer so that ids differing in one character (as
// consecutive ids do) land far apart. `domain` keeps the two kinds of text apart.
std::uint64_t mixed_hash(std::string_view text, std::uint64_t domain) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ domain;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebULL;
  hash ^= hash >> 31;
  // 0 means no number to the kernel and 1 is the root's.
  return hash <= kRootIndexNumber ? hash + 2 : hash;
}

constexpr std::uint64_t kIdDomain = 0;
constexpr std::uint64_t kNewFileDomain = 0x6e65772066696c65ULL;

}  // namespace

std::uint64_t index_number_of_id(std::string_view id) { return mixed_hash(id, kIdDomain); }

std::uint64_t index_number_of_new_file(std::string_view cache_name) { return mixed_hash(cache_name, kNewFileDomain); }

std::uint64_t index_number(std::string_view id, std::uint64_t kept) {
  return kept != 0 ? kept : index_number_of_id(id);
}

}  // namespace lumen
