// One temporary home for the whole test binary: GLib reads HOME and the XDG folders once per
// process, and the trash is found through them.
#pragma once

#include <filesystem>

#include "support/host_env.hpp"

namespace lumen {

std::filesystem::path home();
std::filesystem::path sync_folder();  // $HOME/Lumenhold Drive
std::filesystem::path app_data();  // $XDG_DATA_HOME/Lumenhold Drive
std::filesystem::path trash_root();
std::filesystem::path trash_files();
std::filesystem::path trash_info();

}  // namespace lumen
