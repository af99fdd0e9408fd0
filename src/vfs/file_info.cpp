#include "src/vfs/file_info.hpp"

#include <unicode/ustring.h>

#include <algorithm>

namespace lumen {
namespace {

constexpr std::uint32_t kFileAttributeSystem = 0x4;
constexpr std::uint32_t kHiddenSystem = drivehost::FILE_ATTRIBUTE_HIDDEN | kFileAttributeSystem;
constexpr std::uint64_t kAllocationUnit = 4096;

std::string utf8_with_replacements(std::u16string_view name) {
  const auto* units = reinterpret_cast<const UChar*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8WithSub(nullptr, 0, &needed, units, length, 0xFFFD, nullptr, &status);
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, &needed, units, length, 0xFFFD, nullptr, &status);
  return U_FAILURE(status) ? std::string() : out;
}

}  // namespace

bool is_synthetic_id(std::string_view id) { return id == kSyntheticIconId || id == kSyntheticAutorunId; }

std::string fsp_name_to_path(std::u16string_view name) {
  std::string path = utf8_with_replacements(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  const auto first = path.find_first_not_of('\\');
  if (first == std::string::npos) return {};
  return path.substr(first, path.find_last_not_of('\\') - first + 1);
}

drivehost::FileInfo node_file_info(const CloudFsNode& node) {
  drivehost::FileInfo info;
  info.FileAttributes = node.is_dir ? drivehost::FILE_ATTRIBUTE_DIRECTORY : drivehost::FILE_ATTRIBUTE_NORMAL;
  if (is_synthetic_id(node.id)) info.FileAttributes |= kHiddenSystem | drivehost::FILE_ATTRIBUTE_READONLY;
  info.FileSize = node.is_dir ? 0 : node.size;
  info.AllocationSize = (info.FileSize + kAllocationUnit - 1) / kAllocationUnit * kAllocationUnit;
  const std::uint64_t time = node.mtime == 0 ? DEFAULT_FILE_TIME : node.mtime;
  info.CreationTime = info.LastAccessTime = info.LastWriteTime = info.ChangeTime = time;
  return info;
}

}  // namespace lumen
