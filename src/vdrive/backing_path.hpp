#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "src/drivehost/ntstatus.hpp"
#include "platform/descriptor_path.hpp"
#include "platform/unique_fd.hpp"

namespace lumen::vdrive {

// Every name on the drive is resolved below the backing folder's descriptor, and the kernel
// refuses any step out of it ("..", or a link that leads elsewhere); links that stay inside
// work as they would on the folder itself.

// "\a\b" -> "a/b", "\" -> ".". Refuses empty components, "." and "..", and a component
// holding "/" or NUL (neither can be one Linux name); and, as too long, a path the kernel takes
// in no call (PATH_MAX with its NUL). Only the part beneath the backing folder counts, as names
// are resolved below its descriptor; the limit is checked here because calls that reach a name
// through its folder (getattr, create, rename) would otherwise make or show what no open reaches.
std::expected<std::string, drivehost::NTSTATUS> relative_backing_path(std::u16string_view name);

// openat below `root_fd`; -1 with errno on failure.
int open_beneath(int root_fd, const std::string& relative, int flags, mode_t mode = 0);

// The folder holding the entry and the entry's own name, for calls that act on a name
// rather than on what it points to (create, rename, remove). errno on failure. A name right in
// the backing folder needs nothing opened: its folder is `root_fd` itself.
struct ParentAndLeaf {
  platform::UniqueFd opened;  // the folder, when it is not the backing folder
  int folder = -1;            // opened's descriptor, or root_fd
  std::string leaf;
};
std::expected<ParentAndLeaf, int> open_parent(int root_fd, const std::string& relative);

// The attributes of the entry `name` in the folder `folder_fd` itself (a link is not followed).
// statx has no way to refuse a step out of the backing folder, so it is only ever given a
// single name, in a folder that openat2 reached beneath it. errno on failure.
std::expected<struct statx, int> entry_statx(int folder_fd, const char* name);

using platform::descriptor_path;

}  // namespace lumen::vdrive
