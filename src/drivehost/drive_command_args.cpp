/*
 * Turns the page's drive-letter text and optional sizes into the mount point and the (total, free)
 * pair that the drive commands use.
 */
#include "src/drivehost/drive_command_args.hpp"

#include <cctype>

#include "platform/unicode_text.hpp"

namespace lumen::drivehost {

std::string mount_point_of_letter(std::string_view letter) {
  // The text is trimmed only when it is valid UTF-8; otherwise it is used as given. Every trailing
  // colon goes, so "q::" gives "Q:", and an empty letter gives ":".
  std::string_view text = platform::is_valid_utf8(letter) ? platform::trim_unicode_space(letter) : letter;
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  std::string mount_point(text);
  for (char& c : mount_point) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mount_point + ":";
}

std::pair<std::uint64_t, std::uint64_t> drive_sizes(std::optional<std::uint64_t> total,
                                                    std::optional<std::uint64_t> used) {
  if (!total || !used) return {0, 0};
  // Used above total answers free as 0 instead of letting the subtraction wrap around.
  return {*total, *used > *total ? 0 : *total - *used};
}

}  // namespace lumen::drivehost
