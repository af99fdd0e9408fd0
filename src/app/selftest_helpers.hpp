#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumen {

// Shared by the drive self-tests.

// A text as the self-tests print it: in double quotes, with backslash escapes for quotes,
// backslashes and control characters.
std::string quoted_text(std::string_view text);
// ["a", "b"]: each quoted, separated by a comma and a blank; [] when empty.
std::string listing_text(const std::vector<std::string>& names);

// The folder's entry names (no "." or ".."), in the order the system lists them; invalid
// UTF-8 becomes U+FFFD. Empty when the folder cannot be opened.
std::vector<std::string> list_names(const std::filesystem::path& folder);
// The same, with the system's error text when the folder cannot be opened.
std::expected<std::vector<std::string>, std::string> read_names(const std::filesystem::path& folder);

// The file's content as UTF-8 text, or the system's error text.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// Creates or truncates the file and writes the text; close(2) is where a drive reports its
// last-close work (a write-back), so its failure is this one's.
std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text);

// Reads the file and compares it with `expected`, printing one "[vfs] read" line; a failure
// clears `pass`.
void check_file_text(const std::filesystem::path& path, std::string_view expected, bool& pass);

bool any_line_contains(const std::vector<std::string>& lines, std::string_view fragment);

// The self-tests' fixed folders sit in the shared temporary folder, where anyone can plant a
// link under their names. Removing one never follows a link (a planted link is removed
// itself), and a folder that is not ours is left alone and reported.
std::expected<void, std::string> remove_selftest_folder(const std::filesystem::path& folder);
// Removes the folder as above, then makes it anew (mode 0700) and checks that what stands
// there is a real folder owned by this user.
std::expected<void, std::string> make_fresh_selftest_folder(const std::filesystem::path& folder);

// The path of `name` at the root of drive `letter` ("{}:\name"), through the letter's folder.
std::filesystem::path drive_root_path(std::string_view drive_letter);

}  // namespace lumen
