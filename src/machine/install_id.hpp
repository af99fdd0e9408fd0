#pragma once

#include <string>

namespace lumen {

// This installation's random identifier, kept in the file install-id of the app data folder
// (the temporary folder when there is none). Made and stored on first use; an id that cannot
// be stored is still returned, and the next call makes another. Takes no lock: two callers at
// once may each make one, and the file keeps the last written.
std::string install_id();

}  // namespace lumen
