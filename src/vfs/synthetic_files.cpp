#include "src/vfs/synthetic_files.hpp"

#include <string>

#include "src/machine/folder_icon.hpp"
#include "src/vfs/file_info.hpp"

namespace lumen {
namespace {

constexpr std::string_view kAutorun = "[autorun]\r\nIcon=Lumenhold.ico\r\nLabel=Lumenhold\r\n";

}  // namespace

std::vector<TreeEntry> synthetic_rows() {
  // The listed sizes are the lengths of the bytes fetch_to writes: the drive's cache check
  // compares the two.
  return {TreeEntry{"Lumenhold.ico", CloudFsNode{std::string(kSyntheticIconId), folder_icon_bytes().size(), 0, false}},
          TreeEntry{"autorun.inf", CloudFsNode{std::string(kSyntheticAutorunId), kAutorun.size(), 0, false}}};
}

std::optional<std::string_view> synthetic_content(std::string_view id) {
  if (id == kSyntheticIconId) return folder_icon_bytes();
  if (id == kSyntheticAutorunId) return kAutorun;
  return std::nullopt;
}

}  // namespace lumen
