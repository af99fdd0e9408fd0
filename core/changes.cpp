/*
 * Reads the storage change feed page by page, following the cursor each page returns until a page
 * says there is no more. list_change_history gives read_change_pages a source that fetches and
 * decodes each page over one HTTP client and one bearer value, retrying only network failures.
 * read_change_pages guards against endless or oversized feeds, and list_changes then drops every
 * entry whose op is not upsert.
 */
#include "core/changes.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "core/api_call.hpp"

namespace lumen {
namespace {

constexpr int kPageAttempts = 3;

// application/x-www-form-urlencoded, as a form serializer writes a value.
std::string form_component(std::string_view value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters, digits and * - . _ pass through, a space becomes +, and every other byte, each byte
    // of a multi-byte character included, becomes %XX in upper-case hex: "a b/c" gives "a+b%2Fc".
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      c == '*' || c == '-' || c == '.' || c == '_';
    if (kept) {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0xF]);
    }
  }
  return out;
}

std::string page_path(const std::optional<std::string>& cursor) {
  std::string path = "/storage/changes?limit=500";
  if (cursor) path += "&since=" + form_component(*cursor);
  return path;
}

// Again only after network, straight away, at most three attempts.
std::expected<ChangesPage, ErrorKind> fetch_page(HttpClient& client, std::string_view base, const std::string& bearer,
                                                 const std::optional<std::string>& cursor) {
  for (int attempt = 1;; ++attempt) {
    auto page =
        fetch_record(client, api_request(HttpMethod::get, base, page_path(cursor), bearer), decode_changes_page);
    // A failure other than network returns at once. Two network failures followed by a server
    // error return that server error on the third attempt; three network failures return the
    // third.
    if (page || page.error() != ErrorKind::network || attempt == kPageAttempts) return page;
  }
}

}  // namespace

std::expected<std::vector<DriveChange>, ErrorKind> read_change_pages(const ChangePageSource& next_page,
                                                                     std::size_t most_entries) {
  std::vector<DriveChange> result;
  std::optional<std::string> cursor;
  std::set<std::string> cursors_sent;
  for (std::size_t pages = 1;; ++pages) {
    auto page = next_page(cursor);
    if (!page) return std::unexpected(page.error());
    // Written as a subtraction so it cannot overflow: result never holds more than most_entries,
    // so the difference is the room left. With most_entries 1000 and 800 held, a page of 201 fails
    // and one of 200 fits.
    if (page->changes.size() > most_entries - result.size()) return std::unexpected(ErrorKind::server);
    std::move(page->changes.begin(), page->changes.end(), std::back_inserter(result));
    if (!page->hasMore) return result;
    // Checked only after a page that promises more, so a feed of exactly kMaxChangePages pages
    // whose last says no more still succeeds.
    if (pages == kMaxChangePages) return std::unexpected(ErrorKind::server);
    // Without a cursor, or with one already sent, the next request would read pages again.
    if (!page->nextCursor || !cursors_sent.insert(*page->nextCursor).second) {
      return std::unexpected(ErrorKind::server);
    }
    cursor = std::move(page->nextCursor);
  }
}

std::expected<std::vector<DriveChange>, ErrorKind> list_change_history(std::string_view base,
                                                                       std::string_view token) {
  auto client = make_http_client();
  if (!client) return std::unexpected(client.error());
  const std::string bearer = bearer_value(token);
  return read_change_pages(
      [&](const std::optional<std::string>& cursor) { return fetch_page(*client, base, bearer, cursor); });
}

std::expected<std::vector<DriveChange>, ErrorKind> list_changes(std::string_view base, std::string_view token) {
  auto history = list_change_history(base, token);
  if (!history) return history;
  std::erase_if(*history, [](const DriveChange& change) { return change.op != "upsert"; });
  return history;
}

}  // namespace lumen
