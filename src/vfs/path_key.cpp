#include "src/vfs/path_key.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>


namespace lumen {
namespace {

// Both loops run over every byte with no early exit or branch, so the compiler does them many
// bytes at a time: keys are whole paths, and in a deep tree most of a build's bytes.
bool is_ascii(std::string_view text) {
  unsigned char high_bits = 0;
  for (const char c : text) high_bits |= static_cast<unsigned char>(c);
  return high_bits < 0x80;
}

// Listings are mostly ASCII names; they need no trip through the case-mapping tables.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    const bool upper = static_cast<unsigned char>(c - 'A') < 26;
    c = static_cast<char>(c + (upper ? 'a' - 'A' : 0));
  }
  return text;
}

}  // namespace

std::string path_key_in_place(std::string path) {
  if (!is_ascii(path)) return path_key(path);
  return ascii_lower(std::move(path));
}

std::string path_key(std::string_view path) {
  if (is_ascii(path)) return ascii_lower(std::string(path));
  std::string out;
  out.reserve(path.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no language-specific rule (Turkish dotless i and the like) applies.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(path.data(), static_cast<int32_t>(path.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return ascii_lower(std::string(path));
  return out;
}

}  // namespace lumen
