#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_file.hpp"

namespace lumen {

// Every regular file under root, depth first, each folder in the order the system lists it.
// Symbolic links are neither followed nor listed, nor are FIFOs, sockets or devices; folders
// named .git, .cache, node_modules, $recycle.bin or system volume information (ASCII case
// ignored) are skipped with everything in them. An empty list when root is not a folder.
std::vector<LocalFile> scan_local_files(const std::filesystem::path& root);

// One file as visit_local_files finds it; its texts hold only during the call that is given it.
struct FoundFile {
  std::string_view rel_prefix;      // relPath of its folder followed by '/', empty at the top
  std::string_view name;            // its name as text: names that are not UTF-8 are converted lossily
  std::string_view raw_rel_prefix;  // the real bytes of rel_prefix
  std::string_view raw_name;        // the real bytes of its name
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool lossyName = false;  // as in LocalFile
};

// The walk of scan_local_files, handing each file to visit instead of listing it: a caller that
// keeps little of each file then makes no LocalFile of each, which for a large tree costs more
// than the walk's own work.
void visit_local_files(const std::filesystem::path& root, const std::function<void(const FoundFile&)>& visit);

// The path that opens a file of the walk under root from its relative real bytes.
std::string open_path_of(const std::filesystem::path& root, std::string_view raw_rel_path);

// Appends the files under folder to files; root only serves to make relPath.
// Never fails: unreadable folders and entries contribute nothing.
void walk_dir(const std::filesystem::path& root, const std::filesystem::path& folder, std::vector<LocalFile>& files);

}  // namespace lumen
