/*
 * Percent-encodes an id one byte at a time, so it can stand as a single URL segment or query
 * value.
 */
#include "core/url.hpp"

namespace lumen {
namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_escaped(std::string& out, char c) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  // The cast keeps bytes above 0x7F from indexing with a negative value; 0xC3 yields "%C3".
  const auto byte = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

}  // namespace

std::string url_component(std::string_view id) {
  // With this set every byte is escaped, so "." becomes "%2E" and ".." becomes "%2E%2E".
  const bool dot_segment = id == "." || id == "..";
  std::string out;
  out.reserve(id.size());
  for (char c : id) {
    if (is_unreserved(c) && !dot_segment) {
      out.push_back(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

}  // namespace lumen
