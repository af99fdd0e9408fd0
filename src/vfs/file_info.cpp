/*
 * Translates between the drive host's view of files and the cloud tree: it turns a UTF-16 name
 * from the host into a UTF-8 drive path with "\" separators, and fills the host's FileInfo for a
 * CloudFsNode. The two synthetic root files get the hidden, system and read-only attributes. A
 * node's index number comes from index_number, so it stays the same across renames and remounts.
 */
#include "src/vfs/file_info.hpp"

#include <algorithm>

#include "platform/unicode_text.hpp"
#include "src/vfs/index_numbers.hpp"

namespace lumen {
namespace {

constexpr std::uint32_t kFileAttributeSystem = 0x4;
constexpr std::uint32_t kHiddenSystem = drivehost::FILE_ATTRIBUTE_HIDDEN | kFileAttributeSystem;
// Allocation sizes are rounded up to whole 4096-byte units.
constexpr std::uint64_t kAllocationUnit = 4096;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 to UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf8_with_replacements(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char16_t unit = name[at];
    if (is_high_surrogate(unit) && at + 1 < name.size() && is_low_surrogate(name[at + 1])) {
      // A valid pair is combined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The low unit is then skipped.
      platform::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (name[at + 1] - 0xDC00));
      ++at;
    } else {
      platform::append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? U'\uFFFD' : unit);
    }
  }
  return out;
}

}  // namespace

bool is_synthetic_id(std::string_view id) { return id == kSyntheticIconId || id == kSyntheticAutorunId; }

std::string fsp_name_to_path(std::u16string_view name) {
  std::string path = utf8_with_replacements(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  const auto first = path.find_first_not_of('\\');
  // An empty name, or one made only of separators, yields the empty path, which names the root.
  if (first == std::string::npos) return {};
  // Separators are trimmed from both ends, so "\docs\a.txt\" becomes "docs\a.txt".
  return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

drivehost::FileInfo node_file_info(const CloudFsNode& node) {
  drivehost::FileInfo info;
  info.FileAttributes = node.is_dir ? drivehost::FILE_ATTRIBUTE_DIRECTORY : drivehost::FILE_ATTRIBUTE_NORMAL;
  if (is_synthetic_id(node.id)) info.FileAttributes |= kHiddenSystem | drivehost::FILE_ATTRIBUTE_READONLY;
  info.FileSize = node.is_dir ? 0 : node.size;
  info.IndexNumber = index_number(node.id, node.number);
  // The size is rounded up to the unit: 5000 bytes gives 8192, and 0 stays 0 (as for every
  // folder).
  info.AllocationSize = (info.FileSize + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit;
  // An mtime of 0 is taken as unknown, and all four times fall back to DEFAULT_FILE_TIME.
  const std::uint64_t time = node.mtime == 0 ? DEFAULT_FILE_TIME : node.mtime;
  info.CreationTime = info.LastAccessTime = info.LastWriteTime = info.ChangeTime = time;
  return info;
}

}  // namespace lumen
