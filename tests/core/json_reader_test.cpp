// The nesting bound of the two JSON readers, which outside text (service answers, the page's
// messages, the update manifest) goes through.
#include "core/json_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "core/records.hpp"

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

// The process's resident size now and at its peak since peak_reset, from /proc/self/status.
std::size_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}

void peak_reset() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct MemoryCost {
  std::size_t peak = 0;  // the most the read held at once, over what the process held before it
  std::size_t kept = 0;  // what the process still holds over that once the read's result is gone
};

MemoryCost cost_of(const std::function<void()>& read) {
  peak_reset();
  const std::size_t before = status_bytes("VmRSS:");
  read();
  const std::size_t peak = status_bytes("VmHWM:");
  const std::size_t after = status_bytes("VmRSS:");
  return {peak > before ? peak - before : 0, after > before ? after - before : 0};
}

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kLargestAnswer = 16 * kMiB;

// `piece` again and again, between `head` and `tail`, to the largest answer's size.
std::string repeated(std::string_view head, std::string_view piece, std::string_view tail) {
  std::string text(head);
  text.reserve(kLargestAnswer);
  while (text.size() + piece.size() + 1 + tail.size() <= kLargestAnswer) text.append(piece).append(",");
  text.pop_back();
  return text.append(tail);
}

// Answers as large as an answer may be, valid or not, made of the smallest values there are: a
// whole document of them costs some thirty times their size. Each read costs well under 100 MB at
// its peak and leaves the process holding less than the answer's size once its result is gone
// (real records freed by their reader stay with the allocator, for the process to use again).
TEST(JsonReader, AFullSizedAnswerOfSmallValuesCostsLittleAndKeepsNothing) {
  const std::string change = R"({"type":"file","op":"upsert","id":"00000000-0000-4000-8000-000000000001",)"
                             R"("parentId":"00000000-0000-4000-8000-000000000002","name":"IMG_00001.jpg",)"
                             R"("size":2000001,"updatedAt":"2026-01-01T00:00:00.000Z"})";
  struct Case {
    const char* name;
    std::string body;
    std::function<bool(std::string_view)> read;
    bool ok;
  };
  const auto as_changes = [](std::string_view body) { return decode_changes_page(body).has_value(); };
  const auto as_any = [](std::string_view body) { return decode_any_json(body).has_value(); };
  const auto strictly = [](std::string_view body) { return parse_strict_json(body).has_value(); };
  const auto bounded = [](std::string_view body) { return parse_bounded_json(body).has_value(); };
  const Case cases[] = {
      {"a run of opening brackets, whole", std::string(kLargestAnswer, '['), strictly, false},
      {"a run of opening brackets, bounded", std::string(kLargestAnswer, '['), bounded, false},
      {"empty objects side by side", repeated("[", "{}", "]"), as_changes, false},
      {"empty objects, read for syntax alone", repeated("[", "{}", "]"), as_any, true},
      {"changes each holding a list", repeated(R"({"changes":[)", R"({"a":[{}]})", R"(],"hasMore":false})"),
       as_changes, true},
      {"an unread member holding them", repeated(R"({"x":[)", "{}", R"(],"changes":[],"hasMore":false})"),
       as_changes, true},
      {"one change holding them", repeated(R"({"changes":[{"a":[)", "{}", R"(]}],"hasMore":false})"), as_changes,
       true},
      {"a page of real changes", repeated(R"({"changes":[)", change, R"(],"hasMore":false})"), as_changes, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = !c.ok;
    const MemoryCost cost = cost_of([&] { ok = c.read(c.body); });
    EXPECT_EQ(ok, c.ok);
    EXPECT_LT(cost.peak, 64 * kMiB);
    EXPECT_LT(cost.kept, kLargestAnswer);
  }
}

}  // namespace
}  // namespace lumen
