#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error_kind.hpp"
#include "core/local_stamp.hpp"
#include "core/transfer/temp_file.hpp"
#include "src/syncfolder/sync_destination.hpp"

namespace lumen {

// Where a sync download's bytes ended up, with the stamp they have there once placed (the last
// rename of ours included): the sync record takes this stamp, so a later edit at that path is seen
// as a change, and the next listing of the untouched file as none.
struct PlacedDownload {
  std::string path;
  LocalStamp stamp;
};

// The inode number goes as decimal text, as in a listing.
inline nlohmann::ordered_json record_json(const PlacedDownload& placed) {
  return {{"path", placed.path},
          {"size", placed.stamp.size},
          {"mtime", placed.stamp.mtime},
          {"mtimeNs", placed.stamp.mtimeNs},
          {"ctime", placed.stamp.ctime},
          {"ctimeNs", placed.stamp.ctimeNs},
          {"ino", std::to_string(placed.stamp.ino)}};
}

// The name of the cloud version kept beside a local file, by the engine's rule: the mark goes
// before the last ".", unless that is the first character; from the second copy on it is numbered.
std::string cloud_copy_name(std::string_view name, int number);

// Moves a finished sync download into place. With expected, what is at the destination must
// still be the plain file the engine listed with that stamp, and is replaced; without, nothing
// may be there. Otherwise the destination stays untouched and the bytes land beside it under
// the first free cloud-copy name, replacing nothing. dest_path is the destination as the engine
// named it; the answer's path has the same form. io when nothing could be placed.
std::expected<PlacedDownload, ErrorKind> place_sync_download(const SyncDestination& destination,
                                                             const std::string& dest_path, TempFile& temp,
                                                             const std::optional<ExpectedStamp>& expected);

// Takes a file that sync placed away again, only while it is still the plain file with the stamp
// it was placed with. It is moved aside (see aside_records.hpp) and looked at there, so a save
// that takes the name in the meantime is never what goes; a file changed since goes back to its
// name, or beside it under the first free cloud-copy name when a save took the name meanwhile.
// true when it is gone (or was not there), false when it stays; the errno of a step that failed,
// among them the record's, before which nothing is moved.
std::expected<bool, int> remove_if_unchanged(const SyncDestination& destination, const ExpectedStamp& expected);

// The last step of taking a file away, once it is aside under aside_name in folder and was found
// unchanged there: unlinking it, or handing it to the trash. The errno when it fails.
using TakeAway = std::function<std::expected<void, int>(int folder, const std::string& aside_name)>;

// remove_if_unchanged with take_away as its last step; when that step fails the file goes back to
// its name (or beside it, as a changed one does) and the step's errno is the answer.
std::expected<bool, int> take_away_if_unchanged(const SyncDestination& destination, const ExpectedStamp& expected,
                                                const TakeAway& take_away);

// The moments of a placement at which a test may change the destination: after the body has
// arrived and before the destination is checked; after the check found the listed file and just
// before it is replaced; after a removal's first look found the placed file and just before it
// is moved aside; just after it was moved aside (its record written), before it is looked at
// there. A hook that throws ends the step there, as an ended process would.
enum class PlacementMoment { body_arrived, destination_checked, removal_checked, set_aside };

// Tests only: runs in every placement at that moment. An empty hook removes it.
void set_placement_hook_for_tests(std::function<void()> hook,
                                  PlacementMoment moment = PlacementMoment::body_arrived);

}  // namespace lumen
