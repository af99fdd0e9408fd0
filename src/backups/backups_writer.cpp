#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/large_buffer.hpp"
#include "src/backups/backups_file.hpp"

namespace lumen {
namespace {

// The text is written directly in the layout of the JSON library's pretty printer (two-space
// indentation), which a document of the whole index built first took many times longer to
// produce. Strings that need escaping or checking go through the library itself, so that its
// escapes and its replacement of bytes that are not UTF-8 stay exactly as they were.

bool is_plain(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_string(std::string& out, std::string_view text) {
  if (!is_plain(text)) {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// The start of a member's line: its indentation and quoted key.
void open_member(std::string& out, int indent, std::string_view key) {
  out.append(static_cast<std::size_t>(indent), ' ');
  append_string(out, key);
  out += ": ";
}

void member(std::string& out, int indent, std::string_view key, std::string_view text, bool last = false) {
  open_member(out, indent, key);
  append_string(out, text);
  out += last ? "\n" : ",\n";
}

void member(std::string& out, int indent, std::string_view key, std::uint64_t number, bool last = false) {
  open_member(out, indent, key);
  append_number(out, number);
  out += last ? "\n" : ",\n";
}

void member(std::string& out, int indent, std::string_view key, bool flag) {
  open_member(out, indent, key);
  out += flag ? "true,\n" : "false,\n";
}

// An element or member after the first is set off by a comma that ends the previous line.
void separate(std::string& out, bool& first) {
  if (!first) {
    out.pop_back();
    out += ",\n";
  }
  first = false;
}

void append_source(std::string& out, const BackupSource& source) {
  out += "    {\n";
  member(out, 6, "id", source.id);
  member(out, 6, "path", source.path);
  member(out, 6, "name", source.name);
  member(out, 6, "driveRootId", source.driveRootId);
  member(out, 6, "paused", source.paused);
  member(out, 6, "lastRun", source.lastRun);
  member(out, 6, "fileCount", source.fileCount);
  // Only a source whose sent state has an account names it, so a file an older version wrote
  // comes back out as it went in.
  member(out, 6, "byteSize", source.byteSize, source.account.empty());
  if (!source.account.empty()) member(out, 6, "account", source.account, true);
  out += "    }\n";
}

// The fixed text of an index entry's records at one depth: there is one record per backed-up
// file, so it goes in as whole pieces.
struct ItemText {
  explicit ItemText(int depth)
      : indent(depth),
        size(line("{\n", depth + 2, "\"size\": ")),
        mtime(line(",\n", depth + 2, "\"mtime\": ")),
        drive_file_id(line(",\n", depth + 2, "\"drive_file_id\": ")),
        close(line("\n", depth, "}\n")) {}
  // Appended piece by piece: GCC 12's optimiser warns falsely about a literal + string there.
  static std::string line(std::string_view before, int indent, std::string_view after) {
    std::string text(before);
    text.append(static_cast<std::size_t>(indent), ' ');
    text += after;
    return text;
  }

  int indent;
  std::string size, mtime, drive_file_id, close;
};

void append_item(std::string& out, const ItemText& text, const std::string& rel_path, const ItemRec& item) {
  open_member(out, text.indent, rel_path);
  out += text.size;
  append_number(out, item.size);
  out += text.mtime;
  append_number(out, item.mtime);
  out += text.drive_file_id;
  append_string(out, item.drive_file_id);
  out += text.close;
}

// The entry's members, at the indentation of its key; ends its line.
void append_entries(std::string& out, int indent, std::string_view key, const SourceIndex& items) {
  open_member(out, indent, key);
  if (items.empty()) {
    out += "{}\n";
    return;
  }
  out += "{\n";
  const ItemText text(indent + 2);
  bool first = true;
  for (const auto& [rel_path, item] : items) {
    separate(out, first);
    append_item(out, text, rel_path, item);
  }
  out.append(static_cast<std::size_t>(indent), ' ');
  out += "}\n";
}

void append_elsewhere(std::string& out, const SentElsewhere& sent) {
  out += "    {\n";
  member(out, 6, "sourceId", sent.source_id);
  member(out, 6, "account", sent.account);
  member(out, 6, "driveRootId", sent.driveRootId);
  member(out, 6, "lastRun", sent.lastRun);
  member(out, 6, "fileCount", sent.fileCount);
  member(out, 6, "byteSize", sent.byteSize);
  append_entries(out, 6, "index", sent.index);
  out += "    }\n";
}

// Bytes of a record's text besides its strings, with numbers of the most digits, so that text
// without escapes grows into one allocation: an index entry takes 86 and two numbers of up to
// 20, a source less than 256. Too small a guess cost a copy of the whole text at its end.
constexpr std::size_t kItemOverhead = 126;
constexpr std::size_t kSourceOverhead = 256;

std::size_t expected_size(const Store& store) {
  std::size_t size = 64;
  for (const auto& source : store.sources) {
    size += kSourceOverhead + source.id.size() + source.path.size() + source.name.size() + source.driveRootId.size() +
            source.account.size();
  }
  const auto add_entries = [&](const SourceIndex& items) {
    for (const auto& [rel_path, item] : items) size += kItemOverhead + rel_path.size() + item.drive_file_id.size();
  };
  for (const auto& [source_id, items] : store.index) {
    size += source_id.size() + 16;
    add_entries(items);
  }
  for (const auto& sent : store.elsewhere) {
    size += kSourceOverhead + sent.source_id.size() + sent.account.size() + sent.driveRootId.size();
    add_entries(sent.index);
  }
  return size;
}

}  // namespace

std::string backups_json_text(const Store& store) {
  std::string out;
  platform::reserve_large_buffer(out, expected_size(store));
  out += "{\n";
  if (store.sources.empty()) {
    out += "  \"sources\": [],\n";
  } else {
    out += "  \"sources\": [\n";
    bool first = true;
    for (const auto& source : store.sources) {
      separate(out, first);
      append_source(out, source);
    }
    out += "  ],\n";
  }
  if (store.index.empty()) {
    out += "  \"index\": {}\n";
  } else {
    out += "  \"index\": {\n";
    bool first = true;
    for (const auto& [source_id, items] : store.index) {
      separate(out, first);
      append_entries(out, 4, source_id, items);
    }
    out += "  }\n";
  }
  // Only a store that keeps other accounts' sent state names them, so a file an older version
  // wrote comes back out as it went in.
  if (!store.elsewhere.empty()) {
    out.pop_back();
    out += ",\n  \"otherAccounts\": [\n";
    bool first = true;
    for (const auto& sent : store.elsewhere) {
      separate(out, first);
      append_elsewhere(out, sent);
    }
    out += "  ]\n";
  }
  out += "}";
  return out;
}

}  // namespace lumen
