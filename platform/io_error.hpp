#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace lumen::platform {

// The text of an OS error as it reaches the interface: "<system message> (os error N)".
std::string io_error_text(int error_number);
std::string io_error_text(const std::error_code& error);

// The text for the calling thread's current errno.
std::string last_io_error_text();

// The N of a text made by io_error_text; EIO when the text names none.
int os_error_number(std::string_view text);

}  // namespace lumen::platform
