#include "src/vdrive/commands.hpp"

#include <cctype>

#include "src/platform/unicode_text.hpp"
#include "src/vdrive/passthrough_mount.hpp"

namespace lumen {
namespace {

// Trimmed, trailing colons dropped, upper-cased, one colon added: "q: " -> "Q:".
std::string mount_point_of_letter(std::string_view letter) {
  std::string_view text = platform::is_valid_utf8(letter) ? platform::trim_unicode_space(letter) : letter;
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  std::string mount_point(text);
  for (char& c : mount_point) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mount_point + ":";
}

// Only both sizes together say anything; more used than total leaves nothing free.
std::pair<std::uint64_t, std::uint64_t> drive_sizes(std::optional<std::uint64_t> total, std::optional<std::uint64_t> used) {
  if (!total || !used) return {0, 0};
  return {*total, *used > *total ? 0 : *total - *used};
}

}  // namespace

CommandResult<Null> mount_vdrive(VdriveState& state, std::string letter, std::string path,
                                 std::optional<std::uint64_t> totalBytes, std::optional<std::uint64_t> usedBytes) {
  const std::string mount_point = mount_point_of_letter(letter);
  auto drive = state.drive.lock();
  if (!drive) return std::unexpected(std::string(kPoisonedLockText));
  vdrive::unmount_passthrough_drive(std::move(**drive));
  const auto [total_bytes, free_bytes] = drive_sizes(totalBytes, usedBytes);
  auto host = vdrive::mount_passthrough_drive(path, mount_point, total_bytes, free_bytes);
  if (!host) return std::unexpected(host.error());
  **drive = std::move(*host);
  return Null{};
}

CommandResult<Null> unmount_vdrive(VdriveState& state) {
  auto drive = state.drive.lock();
  if (!drive) return std::unexpected(std::string(kPoisonedLockText));
  vdrive::unmount_passthrough_drive(std::move(**drive));
  return Null{};
}

}  // namespace lumen
