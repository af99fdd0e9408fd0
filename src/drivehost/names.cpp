/*
 * Converts between the kernel's UTF-8 paths and the drive's UTF-16 names. UTF-8 is validated as a
 * whole before it is decoded by hand. UTF-16 is rejected on any unpaired surrogate.
 * drive_name_from_path first checks each component's byte length and rejects backslashes, then
 * converts and turns "/" into "\".
 */
#include "src/drivehost/names.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/unicode_text.hpp"

namespace lumen::drivehost {
namespace {

std::size_t utf8_sequence_length(unsigned char lead) {
  // Input is already validated, so any lead byte not of the first three forms starts a 4-byte
  // sequence.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

bool has_component_longer_than(std::string_view path, std::size_t limit) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    // Lengths are in bytes per "/"-separated component; with a limit of 255, a 256-byte component
    // returns true, while empty components count 0.
    if (end - start > limit) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return std::nullopt;
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_sequence_length(lead);
    // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3, 0x07 for 4. "é"
    // (C3 A9): 0x03, then (0x03<<6)|0x29 = 0xE9.
    char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    // Beyond U+FFFF a surrogate pair is written: U+1F600 becomes 0xF600, giving high unit 0xD83D
    // and low unit 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A low surrogate met first has no high one before it.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      platform::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      platform::append_utf8(out, unit);
    }
  }
  return out;
}

std::expected<std::u16string, int> drive_name_from_path(std::string_view path) {
  // The limit is tested on the UTF-8 bytes, before conversion, matching what statfs reports.
  if (has_component_longer_than(path, kMaxNameBytes)) return std::unexpected(ENAMETOOLONG);
  if (path.find('\\') != std::string_view::npos) return std::unexpected(EINVAL);
  auto name = utf16_from_utf8(path);
  if (!name) return std::unexpected(EINVAL);
  for (auto& unit : *name) {
    if (unit == u'/') unit = u'\\';
  }
  // The empty path becomes "\", the drive's root.
  if (name->empty()) name->push_back(u'\\');
  return std::move(*name);
}

bool is_listable_name(std::u16string_view name) {
  // A listable name has no separator of either kind and no NUL, and converts back to UTF-8.
  return !name.empty() && name.find(u'\\') == std::u16string_view::npos &&
         name.find(u'/') == std::u16string_view::npos && name.find(u'\0') == std::u16string_view::npos &&
         utf8_from_utf16(name).has_value();
}

}  // namespace lumen::drivehost
