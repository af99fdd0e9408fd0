#include "core/json_document.hpp"

#include <malloc.h>

#include <algorithm>
#include <deque>
#include <utility>

namespace lumen {
namespace {

using nlohmann::json;

// How much of a value the document keeps.
enum class Keep {
  whole,     // all of it
  outlined,  // what its outline names
  emptied,   // the value, with any container in it left empty
  dropped,   // nothing
};

struct Slot {
  Keep keep = Keep::whole;
  const JsonOutline* outline = nullptr;
};

// A container still open. `value` is where it lives in the document (null when its contents are
// not kept); an element of a streamed list is built in `element` until it closes.
struct Frame {
  json* value = nullptr;
  Keep keep = Keep::whole;
  const JsonOutline* outline = nullptr;
  json element;
};

Slot slot_of(const JsonOutline* outline) {
  return outline != nullptr ? Slot{Keep::outlined, outline} : Slot{Keep::emptied, nullptr};
}

// Builds the document like nlohmann's own DOM builder, but keeps only what an outline names,
// marks repeated keys when asked, and stops at (or cuts) the first container opened deeper than
// kMostJsonDepth.
class OutlinedDomBuilder {
 public:
  OutlinedDomBuilder(RepeatedKeys repeated, const JsonOutline* outline, DeepValues deep)
      : repeated_(repeated), deep_(deep), root_slot_(outline != nullptr ? slot_of(outline) : Slot{}) {}

  bool null() { return place(json(nullptr)); }
  bool boolean(bool value) { return place(json(value)); }
  bool number_integer(json::number_integer_t value) { return place(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return place(json(value)); }
  bool number_float(json::number_float_t value, const std::string&) { return place(json(value)); }
  bool string(std::string& value) { return place(json(std::move(value))); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key);
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  json take() { return std::move(root_); }

 private:
  Slot next_slot() const;
  json* put(json value, const Slot& slot);
  bool place(json value);
  bool open(json empty);
  bool close();

  RepeatedKeys repeated_;
  DeepValues deep_;
  Slot root_slot_;
  json root_;
  std::deque<Frame> open_;   // containers still open, innermost last; a deque keeps each one's place
  json* pending_ = nullptr;  // the member slot that the next value fills
  Slot pending_slot_;
  // Containers open beyond kMostJsonDepth inside one that was cut; counted, never held, so that
  // their depth costs nothing.
  std::size_t beyond_ = 0;
};

bool OutlinedDomBuilder::key(std::string& key) {
  if (beyond_ > 0) return true;
  Frame& frame = open_.back();
  if (frame.value == nullptr) return true;
  if (frame.keep == Keep::outlined) {
    const auto& members = frame.outline->members;
    const auto kept = std::ranges::find(members, std::string_view(key), &KeptMember::key);
    if (kept == members.end()) {
      pending_slot_ = Slot{Keep::dropped, nullptr};
      return true;
    }
    pending_slot_ = slot_of(kept->outline);
  } else {
    pending_slot_ = Slot{};
  }
  json& object = *frame.value;
  if (repeated_ == RepeatedKeys::marked && object.contains(key)) object[duplicate_mark(key)] = true;
  pending_ = &object[key];
  return true;
}

// Where the next value goes: the document's root, a member, or an element of its list.
Slot OutlinedDomBuilder::next_slot() const {
  if (open_.empty()) return root_slot_;
  const Frame& parent = open_.back();
  if (parent.value == nullptr) return Slot{Keep::dropped, nullptr};
  if (parent.keep == Keep::whole) return Slot{};
  if (parent.value->is_object()) return pending_slot_;
  if (!parent.outline->each) return Slot{Keep::dropped, nullptr};
  return slot_of(parent.outline->element);
}

// The value's place in the document, or nullptr when the document keeps no place for it.
json* OutlinedDomBuilder::put(json value, const Slot& slot) {
  if (slot.keep == Keep::dropped) return nullptr;
  if (open_.empty()) {
    root_ = std::move(value);
    return &root_;
  }
  Frame& parent = open_.back();
  if (parent.value->is_object()) {
    *pending_ = std::move(value);
    return pending_;
  }
  if (parent.keep == Keep::whole) {
    parent.value->push_back(std::move(value));
    return &parent.value->back();
  }
  parent.element = std::move(value);
  return &parent.element;
}

bool OutlinedDomBuilder::place(json value) {
  if (beyond_ > 0) return true;
  const Slot slot = next_slot();
  json* placed = put(std::move(value), slot);
  if (placed == nullptr || open_.empty() || placed != &open_.back().element) return true;
  return open_.back().outline->each(std::exchange(*placed, json()));
}

bool OutlinedDomBuilder::open(json empty) {
  if (beyond_ > 0) {
    ++beyond_;
    return true;
  }
  const Slot slot = next_slot();
  if (open_.size() >= kMostJsonDepth) {
    if (deep_ == DeepValues::fail) return false;
    const bool placed = place(json(json::value_t::discarded));
    beyond_ = 1;
    return placed;
  }
  json* placed = put(std::move(empty), slot);
  const bool contents_kept = slot.keep == Keep::whole || slot.keep == Keep::outlined;
  open_.push_back(Frame{contents_kept ? placed : nullptr, slot.keep, slot.outline, json()});
  return true;
}

// A closing element of a streamed list goes to its list's `each`.
bool OutlinedDomBuilder::close() {
  if (beyond_ > 0) {
    --beyond_;
    return true;
  }
  open_.pop_back();
  if (open_.empty()) return true;
  Frame& parent = open_.back();
  if (parent.value == nullptr || parent.keep != Keep::outlined || !parent.value->is_array()) return true;
  if (!parent.outline->each) return true;
  return parent.outline->each(std::exchange(parent.element, json()));
}

// Below this a parse cannot have taken enough memory to be worth handing back.
constexpr std::size_t kTrimFrom = 1 << 20;

}  // namespace

std::string duplicate_mark(std::string_view key) {
  std::string mark(1, kDuplicateMark);
  mark.append(key);
  return mark;
}

std::optional<json> build_document(std::string_view text, RepeatedKeys repeated, const JsonOutline* outline,
                                   DeepValues deep) {
  std::optional<json> document;
  {
    OutlinedDomBuilder builder(repeated, outline, deep);
    if (json::sax_parse(text, &builder, json::input_format_t::json, true, false)) document = builder.take();
  }
  // What the parse freed (a failed document, the elements handed on, copies of the text) goes
  // back to the allocator in many small blocks, which it keeps for this process unless told.
  if (text.size() >= kTrimFrom) malloc_trim(0);
  return document;
}

}  // namespace lumen
