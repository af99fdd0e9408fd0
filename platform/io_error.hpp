#pragma once

#include <string>
#include <system_error>

namespace lumen::platform {

// The text of an OS error as it reaches the interface: "<system message> (os error N)".
std::string io_error_text(int error_number);
std::string io_error_text(const std::error_code& error);

// The text for the calling thread's current errno.
std::string last_io_error_text();

}  // namespace lumen::platform
