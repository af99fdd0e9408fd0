/*
 * Removes the first line from the automation answer file and parses it as JSON, then writes the
 * remaining lines back so the next dialog takes the next answer.
 */
#include "src/shell/gtk/dialog_answers.hpp"

#include <cstdlib>
#include <filesystem>

#include "platform/atomic_file.hpp"
#include "platform/text_file.hpp"

namespace lumen::gtk {

std::expected<nlohmann::json, std::string> take_dialog_answer() {
  const char* file = std::getenv(kDialogAnswersVariable);
  // An unset variable or an unreadable file reads as an empty queue, which the empty check below
  // reports as nothing queued.
  const std::string queue = file != nullptr ? platform::read_utf8_file(file).value_or("") : "";
  const auto line_end = queue.find('\n');
  const std::string first = queue.substr(0, line_end);
  if (first.empty()) return std::unexpected(std::string("no dialog answer is queued"));
  auto answer = nlohmann::json::parse(first, nullptr, false);
  if (answer.is_discarded()) return std::unexpected("the queued dialog answer is not JSON: " + first);
  // With no newline, the one line was the whole queue, so the file is left empty.
  const std::string rest = line_end == std::string::npos ? std::string() : queue.substr(line_end + 1);
  // A failed write is returned in place of the answer, so the caller never acts on an answer that
  // is still in the file.
  if (auto written = platform::write_file_atomic(file, rest); !written) return std::unexpected(written.error());
  return answer;
}

}  // namespace lumen::gtk
