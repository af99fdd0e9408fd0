#include "src/syncfolder/aside_recovery.hpp"

#include <cerrno>
#include <filesystem>

#include "platform/trash.hpp"
#include "src/syncfolder/aside_records.hpp"
#include "src/syncfolder/folder_entry.hpp"
#include "src/syncfolder/sync_destination.hpp"

namespace lumen {
namespace {

enum class Outcome { finished, left };

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Only a plain file at the aside name is the one set aside: the name is ours, and anything else
// there was not put there by us.
Outcome finish(const std::string& root, const AsideRecord& record) {
  const auto aside = open_below_root(root, record.aside, MissingFolders::stop);
  // EINVAL: not below root, so its own folder's listing finishes it.
  if (!aside) return aside.error() == ENOENT ? Outcome::finished : Outcome::left;
  const int folder = aside->folder.get();
  const auto there = stamp_there(folder, aside->name);
  if (!there && (there.error() == ENOENT || there.error() == EISDIR)) return Outcome::finished;
  if (!there) return Outcome::left;
  const auto back = move_unless_taken(folder, aside->name, name_of(record.path));
  if (!back) return Outcome::left;
  if (*back) return Outcome::finished;
  return platform::move_to_trash_at(folder, aside->name, std::filesystem::path(record.path)) ? Outcome::finished
                                                                                            : Outcome::left;
}

}  // namespace

// Records are written and finished only by commands that run one at a time on the dispatch thread
// (scan_dir, remove_file, trash_local), so none found here is one whose file is being taken away.
void finish_set_aside_files(const std::string& root) {
  for (const auto& kept : kept_aside_records()) {
    if (finish(root, kept.record) == Outcome::finished) drop_aside_record(kept.file);
  }
}

}  // namespace lumen
