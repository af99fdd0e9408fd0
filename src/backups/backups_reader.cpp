#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/hex.hpp"
#include "core/json_surrogates.hpp"
#include "core/utf8.hpp"
#include "platform/unicode_text.hpp"
#include "src/backups/backups_file.hpp"

namespace lumen {
namespace {

// The file can hold an index of hundreds of thousands of files and is read while the app
// starts, so it is read by a reader of its own that knows the store's shape: each value goes
// straight into the record it belongs to, and a general JSON parser's tokens, callbacks and
// copies of every key cost more than twice the rest of the load. It is still a whole JSON
// reader: unknown values of any shape are checked and skipped, and any fault fails the read.
// It never recurses on the input, so no nesting depth can exhaust the stack.

// A record's fields in order: the names its object form uses and the values its array form
// must have at least.
struct RecordShape {
  std::array<std::string_view, 9> fields;
  std::size_t count;
  std::size_t required;
};

constexpr RecordShape kStoreShape{{"sources", "index", "otherAccounts"}, 3, 2};
constexpr RecordShape kSourceShape{
    {"id", "path", "name", "driveRootId", "paused", "lastRun", "fileCount", "byteSize", "account"}, 9, 8};
constexpr RecordShape kItemShape{{"size", "mtime", "drive_file_id"}, 3, 2};
constexpr RecordShape kElsewhereShape{
    {"sourceId", "account", "driveRootId", "lastRun", "fileCount", "byteSize", "index"}, 7, 7};

int field_number(const RecordShape& shape, std::string_view key) {
  for (std::size_t i = 0; i < shape.count; ++i) {
    if (shape.fields[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Bytes that stand for themselves inside a string: printable ASCII but the quote and backslash.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t byte = 0x20; byte < 0x80; ++byte) plain[byte] = byte != '"' && byte != '\\';
  return plain;
}();

// The white space JSON allows between tokens; a file in the saved layout is half indentation.
constexpr std::array<bool, 256> kSpaceBytes = [] {
  std::array<bool, 256> space{};
  for (const char c : {' ', '\n', '\r', '\t'}) space[static_cast<unsigned char>(c)] = true;
  return space;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// About the bytes a file's record takes in the saved layout besides its name (its indented lines,
// an mtime of ten digits, a small size and a short drive_file_id), so that the guess below errs
// towards room rather than a move of the whole index.
constexpr std::size_t kSavedItemBytes = 96;

constexpr char32_t kReplacementCharacter = 0xFFFD;

class StoreReader {
 public:
  explicit StoreReader(std::string_view text) : text_(text) {}

  bool read(Store& store) {
    if (!read_store(store)) return false;
    skip_space();
    return at_ == text_.size();
  }

 private:
  bool read_store(Store& store) {
    return read_record(kStoreShape, [&](int field) {
      switch (field) {
        case 0: return read_sources(store.sources);
        case 1: return read_index(store.index);
        default: return read_elsewhere(store.elsewhere);
      }
    });
  }

  bool read_elsewhere(std::vector<SentElsewhere>& elsewhere) {
    skip_space();
    if (!take('[')) return false;
    return read_elements([&] {
      SentElsewhere sent;
      const bool read = read_record(kElsewhereShape, [&](int field) {
        switch (field) {
          case 0: return read_string(sent.source_id);
          case 1: return read_string(sent.account);
          case 2: return read_string(sent.driveRootId);
          case 3: return read_number(sent.lastRun);
          case 4: return read_number(sent.fileCount);
          case 5: return read_number(sent.byteSize);
          default: return read_entries(sent.index);
        }
      });
      if (read) elsewhere.push_back(std::move(sent));
      return read;
    });
  }

  bool read_sources(std::vector<BackupSource>& sources) {
    skip_space();
    if (!take('[')) return false;
    return read_elements([&] {
      BackupSource source;
      if (!read_source(source)) return false;
      sources.push_back(std::move(source));
      return true;
    });
  }

  bool read_source(BackupSource& source) {
    return read_record(kSourceShape, [&](int field) {
      switch (field) {
        case 0: return read_string(source.id);
        case 1: return read_string(source.path);
        case 2: return read_string(source.name);
        case 3: return read_string(source.driveRootId);
        case 4: return read_flag(source.paused);
        case 5: return read_number(source.lastRun);
        case 6: return read_number(source.fileCount);
        case 7: return read_number(source.byteSize);
        default: return read_string(source.account);
      }
    });
  }

  // A repeated source id or relPath is accepted: the later value replaces the earlier.
  bool read_index(std::unordered_map<std::string, SourceIndex>& index) {
    return read_map([&](std::string& source_id) {
      SourceIndex& entries = index[source_id];
      entries.clear();
      return read_entries(entries);
    });
  }

  // Room for as many records as the rest of the text can hold in the saved layout, so that an
  // index of many files is not moved again and again as it grows.
  bool read_entries(SourceIndex& entries) {
    entries.reserve((text_.size() - at_) / kSavedItemBytes);
    return read_map([&](std::string& key) {
      std::string rel_path = std::move(key);
      ItemRec item;
      if (!read_item(item)) return false;
      entries.insert_or_assign(std::move(rel_path), std::move(item));
      return true;
    });
  }

  // An index holds one record per backed-up file, nearly always in the order the writer puts
  // its fields, which is read without looking each key up; anything else is read field by field.
  bool read_item(ItemRec& item) {
    const std::size_t start = at_;
    if (read_item_as_written(item)) return true;
    at_ = start;
    item = ItemRec{};
    return read_record(kItemShape, [&](int field) {
      if (field == 2) return read_string(item.drive_file_id);
      return read_number(field == 0 ? item.size : item.mtime);
    });
  }

  bool read_item_as_written(ItemRec& item) {
    return take_token('{') && take_token_word("\"size\"") && take_token(':') && read_number(item.size) &&
           take_token(',') && take_token_word("\"mtime\"") && take_token(':') && read_number(item.mtime) &&
           take_token(',') && take_token_word("\"drive_file_id\"") && take_token(':') &&
           read_string(item.drive_file_id) && take_token('}');
  }

  // A record as an object of named fields (each at most once, and each unknown key too) or as
  // an array of its values in field order; read_field(i) reads the value of field i.
  template <typename ReadField>
  bool read_record(const RecordShape& shape, ReadField&& read_field) {
    skip_space();
    if (take('[')) {
      std::size_t count = 0;
      const bool read = read_elements([&] {
        if (count == shape.count) return false;
        return read_field(static_cast<int>(count++));
      });
      return read && count >= shape.required;
    }
    unsigned seen = 0;
    std::unordered_set<std::string> unknown;
    const bool read = read_map([&](std::string& key) {
      const int field = field_number(shape, key);
      if (field < 0) return unknown.insert(key).second && skip_value();
      const unsigned bit = 1u << field;
      if (seen & bit) return false;
      seen |= bit;
      return read_field(field);
    });
    const unsigned required = (1u << shape.required) - 1;
    return read && (seen & required) == required;
  }

  // The elements of an array whose '[' has been taken, each read by read_element.
  template <typename ReadElement>
  bool read_elements(ReadElement&& read_element) {
    skip_space();
    if (take(']')) return true;
    do {
      if (!read_element()) return false;
      skip_space();
    } while (take(','));
    return take(']');
  }

  // An object whose keys are free; read_member reads the value of each key in turn.
  template <typename ReadMember>
  bool read_map(ReadMember&& read_member) {
    skip_space();
    if (!take('{')) return false;
    skip_space();
    if (take('}')) return true;
    do {
      if (!read_key() || !read_member(key_)) return false;
      skip_space();
    } while (take(','));
    return take('}');
  }

  // A key and its colon, into key_.
  bool read_key() {
    skip_space();
    if (!read_string(key_)) return false;
    skip_space();
    return take(':');
  }

  bool read_string(std::string& out) {
    skip_space();
    if (!take('"')) return false;
    out.clear();
    for (;;) {
      const std::size_t run = at_;
      while (at_ < text_.size() && kPlainStringBytes[static_cast<unsigned char>(text_[at_])]) ++at_;
      out.append(text_.data() + run, at_ - run);
      if (at_ == text_.size()) return false;
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!read_escape(out)) return false;
      } else {
        // A control character, or the first byte of a sequence that must be UTF-8.
        const std::size_t length = static_cast<unsigned char>(c) < 0x80 ? 0 : utf8_sequence_length(text_, at_);
        if (length == 0) return false;
        out.append(text_.data() + at_, length);
        at_ += length;
      }
    }
  }

  bool read_escape(std::string& out) {
    if (at_ + 1 >= text_.size()) return false;
    const char kind = text_[at_ + 1];
    at_ += 2;
    switch (kind) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': return read_unicode_escape(out);
      default: return false;
    }
  }

  // After "\u": its code unit, joined with the next escape when the two form a surrogate pair.
  // A surrogate on its own reads as U+FFFD, so that one odd name cannot make the whole file
  // unreadable.
  bool read_unicode_escape(std::string& out) {
    const long unit = code_unit_at(at_);
    if (unit < 0) return false;
    at_ += 4;
    if (is_high_surrogate(unit) && text_.substr(at_, 2) == "\\u" && is_low_surrogate(code_unit_at(at_ + 2))) {
      const long low = code_unit_at(at_ + 2);
      at_ += 6;
      platform::append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
      return true;
    }
    const bool lone = is_high_surrogate(unit) || is_low_surrogate(unit);
    platform::append_utf8(out, lone ? kReplacementCharacter : static_cast<char32_t>(unit));
    return true;
  }

  // The four hex digits at `at`, or -1.
  long code_unit_at(std::size_t at) const {
    if (at + 4 > text_.size()) return -1;
    long unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = hex_digit_value(text_[i]);
      if (digit < 0) return -1;
      unit = unit * 16 + digit;
    }
    return unit;
  }

  // A non-negative integer that fits 64 bits; "-0" is zero. A fraction or an exponent makes
  // it no integer.
  bool read_number(std::uint64_t& out) {
    skip_space();
    const bool negative = take('-');
    if (at_ == text_.size() || !is_digit(text_[at_])) return false;
    std::uint64_t value = 0;
    if (!take('0')) {
      constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
      while (at_ < text_.size() && is_digit(text_[at_])) {
        const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
        ++at_;
      }
    }
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) return false;
    if (negative && value != 0) return false;
    out = value;
    return true;
  }

  bool read_flag(bool& out) {
    skip_space();
    if (take_word("true")) {
      out = true;
      return true;
    }
    out = false;
    return take_word("false");
  }

  // Any JSON value, checked and dropped. The containers still open are kept in a list of
  // their own rather than on the call stack.
  bool skip_value() {
    std::string open;
    for (;;) {
      skip_space();
      if (at_ == text_.size()) return false;
      const char c = text_[at_];
      if (c == '{' || c == '[') {
        ++at_;
        skip_space();
        if (!take(closing(c))) {
          open.push_back(c);
          if (c == '{' && !read_key()) return false;
          continue;
        }
      } else if (!skip_scalar()) {
        return false;
      }
      // A whole value is behind: close what ends here, or go on to the next element.
      for (;;) {
        if (open.empty()) return true;
        skip_space();
        if (take(',')) {
          if (open.back() == '{' && !read_key()) return false;
          break;
        }
        if (!take(closing(open.back()))) return false;
        open.pop_back();
      }
    }
  }

  static char closing(char opening) { return opening == '{' ? '}' : ']'; }

  bool skip_scalar() {
    switch (text_[at_]) {
      case '"': return read_string(scratch_);
      case 't': return take_word("true");
      case 'f': return take_word("false");
      case 'n': return take_word("null");
      default: return skip_number();
    }
  }

  // A digit after a leading zero is left for the caller, to which it is no separator.
  bool skip_number() {
    take('-');
    if (!take('0') && !skip_digits()) return false;
    if (take('.') && !skip_digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!skip_digits()) return false;
    }
    return true;
  }

  // One digit or more.
  bool skip_digits() {
    const std::size_t start = at_;
    while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    return at_ > start;
  }

  void skip_space() {
    while (at_ < text_.size() && kSpaceBytes[static_cast<unsigned char>(text_[at_])]) ++at_;
  }

  bool take(char c) {
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool take_token(char c) {
    skip_space();
    return take(c);
  }

  bool take_token_word(std::string_view word) {
    skip_space();
    return take_word(word);
  }

  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string key_;      // the key just read
  std::string scratch_;  // skipped strings
};

}  // namespace

std::expected<Store, std::string> parse_backups_json(std::string_view text) {
  Store store;
  if (!StoreReader(text).read(store)) return std::unexpected("not a backup store");
  return store;
}

}  // namespace lumen
