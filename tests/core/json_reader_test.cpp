// The nesting bound of the two JSON readers, which outside text (service answers, the page's
// messages, the update manifest) goes through.
#include "core/json_reader.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lumen {
namespace {

using Reader = std::function<std::optional<nlohmann::json>(std::string_view)>;

const Reader kReaders[] = {parse_strict_json, parse_bounded_json};

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 1; i < depth; ++i) text += R"({"a":)";
  text += "{}";
  return text + std::string(depth - 1, '}');
}

// Many containers side by side, each at the deepest allowed place: only the depth counts.
std::string siblings_at_the_bound() {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) text += (i > 0 ? "," : "") + nested_arrays(kMostJsonDepth - 1);
  return text + "]";
}

TEST(JsonReader, TakesNestingUpToTheBoundAndRefusesDeeper) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"arrays at the bound", nested_arrays(kMostJsonDepth), true},
      {"arrays one deeper", nested_arrays(kMostJsonDepth + 1), false},
      {"objects at the bound", nested_objects(kMostJsonDepth), true},
      {"objects one deeper", nested_objects(kMostJsonDepth + 1), false},
      {"siblings at the bound", siblings_at_the_bound(), true},
  };
  for (const auto& reader : kReaders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(reader(c.text).has_value(), c.ok);
    }
  }
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0;
  std::size_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// An answer of nothing but "[" as large as an answer may be: it fails, and leaves the process no
// bigger than it found it.
TEST(JsonReader, AFullSizedRunOfOpeningBracketsFailsAndKeepsNoMemory) {
  const std::string body(16 * 1024 * 1024, '[');
  for (const auto& reader : kReaders) {
    const std::size_t before = resident_bytes();
    EXPECT_FALSE(reader(body));
    EXPECT_LT(resident_bytes(), before + 32 * 1024 * 1024);
  }
}

}  // namespace
}  // namespace lumen
