#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/vfs/remote_store.hpp"
#include "src/vfs/tree.hpp"

namespace lumen {

// The one look the cloud drive takes before it replaces or removes a cloud item: whether the
// cloud still has the item as the drive saw it. Every deletion, every rename over an existing
// item and every write-back over an existing file goes through here, and the store's
// delete_remote and replace_content are called from here alone, each with a look in hand.
//
// The service takes no conditional delete or replace, so the look is made immediately before
// the request: a change landing between the two is not caught.
//
// What each act does with what the look found:
//
//   look      deletion (rm, rmdir)    rename over the item        write-back over the file
//   as_seen   deleted                 deleted after the rename    replaced
//   changed   kept; rm succeeds,      kept; the renamed file goes kept; the content goes up
//             rmdir: not empty        up as its conflict copy     as its conflict copy
//   gone      nothing to delete       nothing to delete           uploaded at its path
//   unknown   kept; rm fails (EIO)    as changed                  as changed, but see may_replace
//   (failed)  EIO, nothing done       EIO, nothing done           EIO, kept unsent
enum class CloudState {
  as_seen,  // a file: the version the drive saw; a folder: holds nothing the drive did not list
  changed,  // a file: another version; a folder: holds items the drive never listed
  gone,     // the cloud no longer has the file
  // The store cannot tell, or the drive saw no version to compare: never taken for as_seen,
  // since another computer's version would then go unseen.
  unknown,
};

// A cloud item the drive is about to replace or remove, and the version of it the drive saw
// (files only; none when it saw none).
struct SeenItem {
  std::string id;
  bool is_dir = false;
  std::optional<RemoteVersion> seen = {};
};

struct CloudLook {
  CloudState state = CloudState::unknown;
  // A file's version as the cloud told it (changed or as_seen); none when it told none.
  std::optional<RemoteVersion> now = {};
};

// Asks the cloud now. Failing: the cloud could not be asked.
std::expected<CloudLook, std::string> look_before_replacing(RemoteStore& store, const SeenItem& item);

// The version of the file the drive's tree shows at path, when the node there is still the
// item `id` and the tree knows its version. The caller holds the tree's lock.
std::optional<RemoteVersion> shown_version(const CloudFsTree& tree, std::string_view path, std::string_view id);

// After a conflict kept the cloud's file at path: the tree shows that file there as the cloud told
// it, so its next open fetches the cloud's content rather than serving what the drive held. The
// caller holds the tree's lock for writing. `number`: the inode number kept for it (0: its id's).
void show_cloud_version(CloudFsTree& tree, std::string_view path, const std::string& id, const RemoteVersion& now,
                        std::uint64_t number = 0);

enum class Removal { removed, already_gone, kept };

// Deletes the item in the cloud when `look` (taken of this item just before) found it as the
// drive saw it; leaves it otherwise. Failing: the cloud refused or could not be reached.
std::expected<Removal, std::string> remove_looked_at(RemoteStore& store, const SeenItem& item, const CloudLook& look);

// Whether a write-back may replace the file the look was taken of: when the cloud has it as the
// drive saw it, or when the store tells no versions at all (no store the drive runs over in
// use answers so: the self-test's and the tests' stores without versions), as the drive has
// nothing to compare there, and the service keeps each content it replaces.
bool may_replace(const CloudLook& look);

// Replaces the file's content when `look` found it as the drive saw it. Failing: the cloud
// refused, could not be reached, or had changed (nothing sent then).
std::expected<SentFile, std::string> replace_looked_at(RemoteStore& store, const SeenItem& item, const CloudLook& look,
                                                       std::string_view name, const std::filesystem::path& local);

}  // namespace lumen
