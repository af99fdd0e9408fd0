#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_surrogates.hpp"
#include "src/backups/backups_file.hpp"

namespace lumen {
namespace {

using nlohmann::json;

// The file can hold an index of hundreds of thousands of files and is read while the app
// starts, so it is read in one pass straight into the store: each event of the JSON parser
// is checked against the record it falls in, with no document built and copied first.

// What the next value must be.
enum class Want { none, any, store, sources, source, index, entries, item, text, flag, number };

// A place the next value goes, with its type.
struct Slot {
  Want want = Want::none;
  std::string* text = nullptr;
  bool* flag = nullptr;
  std::uint64_t* number = nullptr;
};

Slot text_slot(std::string& out) { return {Want::text, &out, nullptr, nullptr}; }
Slot flag_slot(bool& out) { return {Want::flag, nullptr, &out, nullptr}; }
Slot number_slot(std::uint64_t& out) { return {Want::number, nullptr, nullptr, &out}; }

// The open containers. A record may come as an object of named fields or as an array of its
// values in field order; skipped values (of unknown keys) may nest anything.
enum class Open { store, sources, source, index, entries, item, skipped };

struct Frame {
  Open open;
  bool is_array;
  unsigned count = 0;              // values so far (arrays)
  unsigned seen = 0;               // fields named so far, one bit each (record objects)
  std::vector<std::string> other;  // unknown keys named so far (record objects)
};

// A record's fields in order: the names its object form uses and the values its array form
// must have at least.
struct RecordShape {
  std::vector<std::string_view> fields;
  unsigned required;
};

const RecordShape kStoreShape{{"sources", "index"}, 2};
const RecordShape kSourceShape{{"id", "path", "name", "driveRootId", "paused", "lastRun", "fileCount", "byteSize"}, 8};
const RecordShape kItemShape{{"size", "mtime", "drive_file_id"}, 2};

const RecordShape* shape_of(Open open) {
  switch (open) {
    case Open::store: return &kStoreShape;
    case Open::source: return &kSourceShape;
    case Open::item: return &kItemShape;
    default: return nullptr;
  }
}

int field_number(const RecordShape& shape, std::string_view key) {
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (shape.fields[i] == key) return static_cast<int>(i);
  }
  return -1;
}

bool all_required_seen(const RecordShape& shape, unsigned seen) {
  const unsigned required = (1u << shape.required) - 1;
  return (seen & required) == required;
}

class StoreReader {
 public:
  bool null() { return slot_.want == Want::any && value_done(); }
  bool boolean(bool value) {
    if (slot_.want == Want::flag) *slot_.flag = value;
    return (slot_.want == Want::flag || slot_.want == Want::any) && value_done();
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (slot_.want == Want::number) *slot_.number = value;
    return (slot_.want == Want::number || slot_.want == Want::any) && value_done();
  }
  // Every integer without a sign reads as unsigned, so the only signed one a number field
  // takes is "-0".
  bool number_integer(json::number_integer_t value) {
    if (slot_.want == Want::number && value == 0) {
      *slot_.number = 0;
      return value_done();
    }
    return slot_.want == Want::any && value_done();
  }
  bool number_float(json::number_float_t, const std::string&) { return slot_.want == Want::any && value_done(); }
  bool string(std::string& value) {
    if (slot_.want == Want::text) *slot_.text = std::move(value);
    return (slot_.want == Want::text || slot_.want == Want::any) && value_done();
  }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) {
    switch (slot_.want) {
      case Want::any: return open(Open::skipped, false);
      case Want::store: return open(Open::store, false);
      case Want::source: return open(Open::source, false);
      case Want::index: return open(Open::index, false);
      case Want::entries: return open(Open::entries, false);
      case Want::item: return open(Open::item, false);
      default: return false;
    }
  }
  bool start_array(std::size_t) {
    switch (slot_.want) {
      case Want::any: return open(Open::skipped, true);
      case Want::store: return open(Open::store, true);
      case Want::sources: return open(Open::sources, true);
      case Want::source: return open(Open::source, true);
      case Want::item: return open(Open::item, true);
      default: return false;
    }
  }

  bool key(std::string& key) {
    Frame& frame = frames_.back();
    switch (frame.open) {
      case Open::skipped:
        slot_ = {Want::any};
        return true;
      // A repeated source id or relPath is accepted: the later value replaces the earlier.
      case Open::index:
        entries_ = &store_.index[key];
        entries_->clear();
        slot_ = {Want::entries};
        return true;
      case Open::entries:
        rel_path_ = std::move(key);
        slot_ = {Want::item};
        return true;
      default:
        return record_key(frame, key);
    }
  }

  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  Store take() { return std::move(store_); }

 private:
  // Inside a record object: a known field at most once, and an unknown key at most once too.
  bool record_key(Frame& frame, std::string& key) {
    const RecordShape* shape = shape_of(frame.open);
    if (shape == nullptr) return false;
    const int field = field_number(*shape, key);
    if (field < 0) {
      for (const auto& named : frame.other) {
        if (named == key) return false;
      }
      frame.other.push_back(std::move(key));
      slot_ = {Want::any};
      return true;
    }
    const unsigned bit = 1u << field;
    if (frame.seen & bit) return false;
    frame.seen |= bit;
    slot_ = field_slot(frame.open, field);
    return true;
  }

  Slot field_slot(Open open, int field) {
    switch (open) {
      case Open::store: return {field == 0 ? Want::sources : Want::index};
      case Open::item:
        if (field == 2) return text_slot(item_.drive_file_id);
        return number_slot(field == 0 ? item_.size : item_.mtime);
      case Open::source:
        switch (field) {
          case 0: return text_slot(source_.id);
          case 1: return text_slot(source_.path);
          case 2: return text_slot(source_.name);
          case 3: return text_slot(source_.driveRootId);
          case 4: return flag_slot(source_.paused);
          case 5: return number_slot(source_.lastRun);
          case 6: return number_slot(source_.fileCount);
          default: return number_slot(source_.byteSize);
        }
      default: return {};
    }
  }

  // The slot of an array's next element; none past a record's last field.
  Slot element_slot(const Frame& frame) {
    if (frame.open == Open::skipped) return {Want::any};
    if (frame.open == Open::sources) return {Want::source};
    const RecordShape* shape = shape_of(frame.open);
    if (shape == nullptr || frame.count >= shape->fields.size()) return {};
    return field_slot(frame.open, static_cast<int>(frame.count));
  }

  bool open(Open what, bool is_array) {
    if (what == Open::source) source_ = {};
    if (what == Open::item) item_ = {};
    frames_.push_back(Frame{what, is_array, 0, 0, {}});
    slot_ = is_array ? element_slot(frames_.back()) : Slot{};
    return true;
  }

  bool close() {
    const Frame& frame = frames_.back();
    if (const RecordShape* shape = shape_of(frame.open)) {
      const bool complete = frame.is_array ? frame.count >= shape->required : all_required_seen(*shape, frame.seen);
      if (!complete) return false;
    }
    if (frame.open == Open::source) store_.sources.push_back(std::move(source_));
    if (frame.open == Open::item) entries_->insert_or_assign(std::move(rel_path_), std::move(item_));
    frames_.pop_back();
    return value_done();
  }

  // After a whole value: an array moves on to its next element, an object waits for a key.
  bool value_done() {
    if (frames_.empty()) {
      slot_ = {};
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.is_array) {
      frame.count += 1;
      slot_ = element_slot(frame);
    } else {
      slot_ = {};
    }
    return true;
  }

  Store store_;
  std::vector<Frame> frames_;
  Slot slot_{Want::store};
  BackupSource source_;  // the source record being read
  ItemRec item_;         // the item record being read
  std::string rel_path_;
  SourceIndex* entries_ = nullptr;  // the source's map that items go into
};

}  // namespace

std::expected<Store, std::string> parse_backups_json(std::string_view text) {
  // The JSON parser would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("byte-order mark");
  const auto repaired = with_lone_surrogates_replaced(text);
  if (repaired) text = *repaired;
  StoreReader reader;
  if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false)) {
    return std::unexpected("not a backup store");
  }
  return reader.take();
}

}  // namespace lumen
