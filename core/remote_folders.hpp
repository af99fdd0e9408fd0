#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_kind.hpp"

namespace lumen {

// Remote folder ids by walk key: the starting folder's id (empty for the drive's root) followed
// by "/" and each component walked, e.g. "/a/b" or "R/a". Owned by the caller of
// ensure_remote_path, which only adds to it; not safe for use from two threads at once.
using FolderCache = std::map<std::string, std::string>;

// The id of the first folder directly inside parent (absent: the drive's root) whose name equals
// name byte for byte; when there is none, the id of a folder of that name created there.
std::expected<std::string, ErrorKind> find_or_create_folder(std::string_view base, std::string_view token,
                                                            const std::optional<std::string>& parent,
                                                            std::string_view name);

// Walks rel_dir ('/' and '\' both separate) down from root, finding or creating one folder per
// component and remembering each in cache. Absent when the walk starts and ends at the root.
std::expected<std::optional<std::string>, ErrorKind> ensure_remote_path(std::string_view base, std::string_view token,
                                                                        const std::optional<std::string>& root,
                                                                        std::string_view rel_dir, FolderCache& cache);

// The same walk for a folder path already split into its names, each taken whole.
std::expected<std::optional<std::string>, ErrorKind> ensure_remote_folders(std::string_view base, std::string_view token,
                                                                           const std::optional<std::string>& root,
                                                                           const std::vector<std::string>& names,
                                                                           FolderCache& cache);

}  // namespace lumen
