#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lumen::platform {

// A later start asks the running instance to show its window by writing into a named pipe
// beside the instance lock; the running instance reads it. A pipe, not a socket, because the
// configuration folder's path may be longer than a socket address allows.

// Opens the pipe (made 0600 when missing) for the running instance, without blocking. The
// descriptor stays open until the process ends; holding both ends keeps it from reporting
// end-of-file between requests.
std::expected<int, std::string> open_show_requests(const std::filesystem::path& pipe);

// Reads every pending request; false when there was none.
bool take_show_requests(int fd);

// Writes one request; fails when no instance has the pipe open.
std::expected<void, std::string> send_show_request(const std::filesystem::path& pipe);

}  // namespace lumen::platform
