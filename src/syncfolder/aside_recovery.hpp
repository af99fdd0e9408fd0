#pragma once

#include <string>

namespace lumen {

// Finishes what an ended process left of taking files away below root (see aside_records.hpp):
// each file still set aside goes back to its name, or, where something took that name meanwhile,
// to the trash shown under its own path; then its record goes. A record whose file is no longer
// aside just goes. Records of files elsewhere are left for their own folder, and one that cannot
// be finished now (a link on the way, which is never followed) stays for the next time.
void finish_set_aside_files(const std::string& root);

}  // namespace lumen
