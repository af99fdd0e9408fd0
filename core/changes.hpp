#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "core/error_kind.hpp"
#include "core/records.hpp"

namespace lumen {

// The whole change feed from its beginning, page by page, keeping the entries whose op is
// exactly "upsert" in feed order. A page that promises more without a new cursor ends the
// listing with server rather than reading the feed again and again.
std::expected<std::vector<DriveChange>, ErrorKind> list_changes(std::string_view base, std::string_view token);

// The same pages with every entry kept, deletions included: a feed that reports each change as
// its own entry only makes sense once it is folded by id.
std::expected<std::vector<DriveChange>, ErrorKind> list_change_history(std::string_view base, std::string_view token);

}  // namespace lumen
