/*
 * Turns OS error numbers and error codes into one text form, "<message> (os error N)", and reads N
 * back from such text, so the number survives being passed along as a string.
 */
#include "platform/io_error.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace lumen::platform {

std::string io_error_text(int error_number) {
  char buffer[256] = {};
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  std::string text = message != nullptr ? message : "Unknown error";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text + " (os error " + std::to_string(error_number) + ")";
}

std::string io_error_text(const std::error_code& error) {
  // Only these two categories hold errno values; any other code gives its own message with no
  // number, so os_error_number reads EIO from it.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return io_error_text(error.value());
  }
  return error.message();
}

std::string last_io_error_text() { return io_error_text(errno); }

int os_error_number(std::string_view text) {
  constexpr std::string_view kMark = " (os error ";
  const auto at = text.rfind(kMark);
  if (at == std::string_view::npos) return EIO;
  int number = 0;
  const char* first = text.data() + at + kMark.size();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, number);
  // The digits must run straight to a closing parenthesis and be positive; anything else, such as
  // "(os error 0)", falls back to EIO.
  return error == std::errc() && end != last && *end == ')' && number > 0 ? number : EIO;
}

}  // namespace lumen::platform
