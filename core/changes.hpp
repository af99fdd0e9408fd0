#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_kind.hpp"
#include "core/records.hpp"

namespace lumen {

// One listing reads at most this many pages: 5 million entries at the 500 a page asks for, far
// above the largest account. A service that goes on promising more past it, each time with a
// new cursor, would otherwise be read for as long as it answers, its entries held all the while.
inline constexpr std::size_t kMaxChangePages = 10'000;

// The page of the feed after cursor (none: from the feed's beginning).
using ChangePageSource =
    std::function<std::expected<ChangesPage, ErrorKind>(const std::optional<std::string>& cursor)>;

// Every entry of the pages next_page gives, in feed order, up to the page that has no more. A
// page that promises more without a new cursor ends the listing with server rather than reading
// the feed again and again; so does a feed longer than kMaxChangePages pages.
std::expected<std::vector<DriveChange>, ErrorKind> read_change_pages(const ChangePageSource& next_page);

// The whole change feed from its beginning, keeping the entries whose op is exactly "upsert" in
// feed order.
std::expected<std::vector<DriveChange>, ErrorKind> list_changes(std::string_view base, std::string_view token);

// The same pages with every entry kept, deletions included: a feed that reports each change as
// its own entry only makes sense once it is folded by id.
std::expected<std::vector<DriveChange>, ErrorKind> list_change_history(std::string_view base, std::string_view token);

}  // namespace lumen
