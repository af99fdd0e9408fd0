#include "src/platform/text_file.hpp"

#include <fstream>
#include <iterator>

#include "src/platform/unicode_text.hpp"

namespace lumen::platform {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace lumen::platform
