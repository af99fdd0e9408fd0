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

// One listing reads at most this many pages, and holds at most this many entries: a million
// entries is ten times the largest account, and a page asks for 500. A service that goes on
// promising more, each time with a new cursor, or that answers a page with more entries than it
// was asked for, would otherwise be read for as long as it answers, its entries held all the while.
// (A page's bytes are held to the API's answer limit.)
inline constexpr std::size_t kMaxChangePages = 10'000;
inline constexpr std::size_t kMaxChangeEntries = 1'000'000;

// The page of the feed after cursor (none: from the feed's beginning).
using ChangePageSource =
    std::function<std::expected<ChangesPage, ErrorKind>(const std::optional<std::string>& cursor)>;

// Every entry of the pages next_page gives, in feed order, up to the page that has no more. A
// page that promises more without a new cursor ends the listing with server rather than reading
// the feed again and again; so does a feed longer than kMaxChangePages pages or than
// most_entries entries.
std::expected<std::vector<DriveChange>, ErrorKind> read_change_pages(const ChangePageSource& next_page,
                                                                     std::size_t most_entries = kMaxChangeEntries);

// The whole change feed from its beginning, keeping the entries whose op is exactly "upsert" in
// feed order.
std::expected<std::vector<DriveChange>, ErrorKind> list_changes(std::string_view base, std::string_view token);

// The same pages with every entry kept, deletions included: a feed that reports each change as
// its own entry only makes sense once it is folded by id.
std::expected<std::vector<DriveChange>, ErrorKind> list_change_history(std::string_view base, std::string_view token);

}  // namespace lumen
