#pragma once

#include <expected>
#include <string>

#include "core/local_stamp.hpp"

namespace lumen {

// The stamp of the plain file at name in the open folder now, looked at through a descriptor of
// what is there, never through a link: a file swapped in since the listing, or one edited in
// place, has another stamp or is no plain file. ENOENT when nothing is there; another errno
// (EISDIR for anything but a plain file) otherwise.
std::expected<LocalStamp, int> stamp_there(int folder, const std::string& name);

// Moves `from` to `to` in the open folder only where nothing is at `to`: false when it was taken.
std::expected<bool, int> move_unless_taken(int folder, const std::string& from, const std::string& to);

}  // namespace lumen
