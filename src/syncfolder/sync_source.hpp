#pragma once

#include <expected>
#include <string>

#include "core/transfer/local_source.hpp"

namespace lumen {

// A sync upload sends only a file reached from the sync folder it lies in without a link, as the
// sync folder's other commands reach theirs: a link there, in the file's name or in place of a
// folder on the way, would send bytes from outside the folder to the cloud. The file is opened
// here and the upload reads that open file, so nothing swapped in at its name afterwards is sent.
// Fails with an errno: EINVAL for a path outside every sync folder, ELOOP for a link at its name or
// on its way, EISDIR for anything but a plain file, the open's own otherwise.
std::expected<FileHandle, int> open_sync_source(const std::string& path);

}  // namespace lumen
