#pragma once

#include <string>
#include <string_view>

#include "src/vfs/tree.hpp"

namespace lumen {

// An earlier version of the drive matched names whatever their letter case, so the unsent
// changes it kept may name an item in another case than the cloud's: "DOCS\a.txt" for what the
// cloud has as "Docs\a.txt". Such a path is put as the tree has it: each folder on the way is
// the tree's folder whose name differs from it in case only, when there is exactly one such
// folder; the last name, when id is not empty, only becomes the name of the tree's item of
// that id (a new file keeps the name it was made with). What matches nothing stays as it is.
std::string path_as_the_tree_has_it(const CloudFsTree& tree, std::string_view path, std::string_view id);

}  // namespace lumen
