#pragma once

#include <filesystem>
#include <vector>

#include "core/local_file.hpp"

namespace lumen {

// Every regular file under root, depth first, each folder in the order the system lists it.
// Symbolic links are neither followed nor listed, nor are FIFOs, sockets or devices; folders
// named .git, .cache, node_modules, $recycle.bin or system volume information (ASCII case
// ignored) are skipped with everything in them. An empty list when root is not a folder.
std::vector<LocalFile> scan_local_files(const std::filesystem::path& root);

// Appends the files under folder to files; root only serves to make relPath.
// Never fails: unreadable folders and entries contribute nothing.
void walk_dir(const std::filesystem::path& root, const std::filesystem::path& folder, std::vector<LocalFile>& files);

}  // namespace lumen
