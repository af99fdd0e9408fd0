#include "src/syncfolder/scan_dir.hpp"

#include <string_view>

#include "core/walker.hpp"
#include "src/syncfolder/aside_recovery.hpp"
#include "src/syncfolder/sync_folder.hpp"

namespace lumen {
namespace {

std::string_view last_component(std::string_view rel_path) {
  // A relPath joins names with "/" alone: "\\" is a character of a name here.
  const auto cut = rel_path.rfind('/');
  return cut == std::string_view::npos ? rel_path : rel_path.substr(cut + 1);
}

}  // namespace

// Every pass starts with the listing of its sync folder: a pass that starts finishes what an ended
// one left set aside, before it lists.
CommandResult<std::vector<LocalFile>> scan_dir(std::string path) {
  finish_set_aside_files(path);
  std::vector<LocalFile> files = scan_local_files(path);
  std::erase_if(files, [](const LocalFile& file) { return is_customisation_file(last_component(file.relPath)); });
  return files;
}

}  // namespace lumen
