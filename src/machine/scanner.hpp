#pragma once

#include <filesystem>

namespace lumen {

// The folder scanned images are saved in: private to this user, inside the temporary folder.
std::filesystem::path scan_folder();

}  // namespace lumen
