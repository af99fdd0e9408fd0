/*
 * Turns the named arguments of an IPC call into typed values, or into the text the shell rejects
 * the call with. Each public decode_ function pairs a reader with required or optional: these find
 * the key in the call's JSON object through lookup, hand the value to the reader, and wrap the
 * reader's reason with invalid_args_text, so every failure names the key and the command. Readers
 * check only one JSON value's type and range, and build their reasons with describe and
 * type_error.
 */
#include "src/host/args.hpp"

#include <charconv>
#include <system_error>

namespace lumen {
namespace {

using Json = nlohmann::json;

// How a JSON value is described in a type error.
std::string describe(const Json& value) {
  // Follows the shape of the shell's type errors: integer 5 gives integer `5`, and a string is
  // quoted as JSON text with invalid UTF-8 replaced rather than thrown on; binary and discarded
  // values fall to bytes.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "bytes";
  }
}

// For a boolean true where a string is wanted: invalid type: boolean `true`, expected a string.
std::string type_error(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// The value under `key`: none when the key is missing (or the payload holds no keys), or
// the failure text when the payload is raw bytes.
std::expected<const Json*, std::string> lookup(const Invocation& call, std::string_view key) {
  // A bytes payload fails every key, required or optional, with the key and command already in the
  // text, so required and optional pass it on without wrapping it again.
  if (std::holds_alternative<RawBytes>(call.payload)) {
    return std::unexpected(invalid_args_text(
        key, call.cmd,
        "command " + call.cmd + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload"));
  }
  const Json& payload = std::get<Json>(call.payload);
  // A payload that is not an object, null included, holds no keys, so a required key is missing
  // and an optional one absent.
  if (!payload.is_object()) return nullptr;
  auto found = payload.find(key);
  if (found == payload.end()) return nullptr;
  return &*found;
}

std::string missing_key(const Invocation& call, std::string_view key) {
  return invalid_args_text(key, call.cmd, "command " + call.cmd + " missing required key " + std::string(key));
}

// A required argument: the key must be there; null is a type error like any other.
template <class T, class Read>
std::expected<T, std::string> required(const Invocation& call, std::string_view key, Read read) {
  auto value = lookup(call, key);
  if (!value) return std::unexpected(value.error());
  // A null pointer means the key is not there; a JSON null present under it goes on to the reader,
  // which rejects it as a type error naming null.
  if (*value == nullptr) return std::unexpected(missing_key(call, key));
  auto decoded = read(**value);
  if (!decoded) return std::unexpected(invalid_args_text(key, call.cmd, decoded.error()));
  return std::move(*decoded);
}

// An optional argument: a missing key or null is absent, anything else decoded by `read`.
template <class T, class Read>
std::expected<std::optional<T>, std::string> optional(const Invocation& call, std::string_view key, Read read) {
  auto value = lookup(call, key);
  if (!value) return std::unexpected(value.error());
  // Both a missing key and a JSON null give an empty optional; the reader never sees null.
  if (*value == nullptr || (*value)->is_null()) return std::optional<T>();
  auto decoded = read(**value);
  if (!decoded) return std::unexpected(invalid_args_text(key, call.cmd, decoded.error()));
  return std::optional<T>(std::move(*decoded));
}

std::expected<std::string, std::string> read_text(const Json& value) {
  if (!value.is_string()) return std::unexpected(type_error(value, "a string"));
  return value.get<std::string>();
}

std::expected<std::uint64_t, std::string> read_u64(const Json& value) {
  // A non-negative signed integer, as a Json built from an int holds, is accepted too; -1 gives
  // invalid value: integer `-1`, expected u64, and a float such as 1.0 is a type error whatever
  // its fraction.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return std::unexpected("invalid value: integer `" + value.dump() + "`, expected u64");
  }
  return std::unexpected(type_error(value, "u64"));
}

std::expected<bool, std::string> read_bool(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(type_error(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::uint32_t, std::string> read_nanoseconds(const Json& value) {
  const auto number = read_u64(value);
  if (!number) return std::unexpected(number.error());
  constexpr std::uint64_t kSecondNs = 1'000'000'000;
  // Nanoseconds run from 0 to 999999999, so the cast to 32 bits keeps the value; 1000000000 is
  // refused.
  if (*number >= kSecondNs) {
    return std::unexpected("invalid value: integer `" + std::to_string(*number) +
                           "`, expected nanoseconds below one second");
  }
  return static_cast<std::uint32_t>(*number);
}

// A u64 as decimal text, for numbers a JavaScript number may not hold exactly (inode numbers).
std::expected<std::uint64_t, std::string> read_decimal_u64(const Json& value) {
  if (!value.is_string()) return std::unexpected(type_error(value, "a decimal string"));
  const auto& text = value.get_ref<const std::string&>();
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no sign, space or base prefix here, so -1 and +1 fail, 0x10 and 12a stop
  // short of the end, and 18446744073709551616 fails as out of range; an empty string is refused
  // by the first test.
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end) {
    return std::unexpected("invalid value: " + describe(value) + ", expected a decimal u64");
  }
  return number;
}

template <class Read>
auto read_field(const Json& object, const char* name, Read read) -> decltype(read(object)) {
  const auto found = object.find(name);
  // The reader's own reason comes back as it is, without the field's name: mtime "x" gives invalid
  // type: string "x", expected u64.
  if (found == object.end()) return std::unexpected(std::string("missing field `") + name + "`");
  return read(*found);
}

// A field callers from before it was part of the record leave out; null counts as left out.
template <class Read>
auto read_optional_field(const Json& object, const char* name, Read read)
    -> std::expected<std::optional<typename decltype(read(object))::value_type>, std::string> {
  const auto found = object.find(name);
  // Only a present, non-null field is read; its failure passes on unchanged.
  if (found == object.end() || found->is_null()) return std::nullopt;
  auto field = read(*found);
  if (!field) return std::unexpected(field.error());
  return *field;
}

// {size, mtime, mtimeNs} and, from callers that know them, ctime, ctimeNs and ino.
std::expected<ExpectedStamp, std::string> read_stamp(const Json& value) {
  // size, mtime and mtimeNs are read in that order and the first bad one ends the decode, so it is
  // the only one reported.
  if (!value.is_object()) return std::unexpected(type_error(value, "struct LocalStamp"));
  const auto size = read_field(value, "size", read_u64);
  if (!size) return std::unexpected(size.error());
  const auto mtime = read_field(value, "mtime", read_u64);
  if (!mtime) return std::unexpected(mtime.error());
  const auto mtime_ns = read_field(value, "mtimeNs", read_nanoseconds);
  if (!mtime_ns) return std::unexpected(mtime_ns.error());
  const auto ctime = read_optional_field(value, "ctime", read_u64);
  if (!ctime) return std::unexpected(ctime.error());
  const auto ctime_ns = read_optional_field(value, "ctimeNs", read_nanoseconds);
  if (!ctime_ns) return std::unexpected(ctime_ns.error());
  const auto ino = read_optional_field(value, "ino", read_decimal_u64);
  if (!ino) return std::unexpected(ino.error());
  // An absent ctime, ctimeNs or ino stays an empty optional in the stamp.
  return ExpectedStamp{*size, *mtime, *mtime_ns, *ctime, *ctime_ns, *ino};
}

std::expected<std::string, std::string> read_nul_free_text(const Json& value) {
  auto text = read_text(value);
  // A failed read_text passes through as is; only a text it accepted is searched for NUL.
  if (text && text->find('\0') != std::string::npos) {
    // The text itself stays out of the reason: it may be a token or a secret.
    return std::unexpected("invalid value: a string with a NUL character, expected a string without NUL characters");
  }
  return text;
}

template <auto ReadItem>
std::expected<std::vector<std::string>, std::string> read_texts(const Json& value) {
  if (!value.is_array()) return std::unexpected(type_error(value, "a sequence"));
  std::vector<std::string> texts;
  // The first bad item fails the whole sequence, and its reason does not say which item it was.
  texts.reserve(value.size());
  for (const auto& item : value) {
    auto text = ReadItem(item);
    if (!text) return std::unexpected(text.error());
    texts.push_back(std::move(*text));
  }
  return texts;
}

template <auto ReadItem>
std::expected<std::map<std::string, std::string>, std::string> read_text_map(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_error(value, "a map"));
  std::map<std::string, std::string> texts;
  for (const auto& [name, item] : value.items()) {
    // A name is read like a value, so a header name is held to the same rule as its value.
    auto checked_name = ReadItem(Json(name));
    if (!checked_name) return std::unexpected(checked_name.error());
    auto text = ReadItem(item);
    if (!text) return std::unexpected(text.error());
    // Keys of a parsed nlohmann object are unique, so emplace never meets a name already in the
    // map; the map orders names by byte value.
    texts.emplace(name, std::move(*text));
  }
  return texts;
}

}  // namespace

// For key path, command open and reason r: invalid args `path` for command `open`: r.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Names the field and command when a State input finds no managed state of its type.
std::string missing_state_text(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

// Each public decoder below only pairs required or optional with a reader, which fixes what the
// key may hold.
std::expected<std::string, std::string> decode_text(const Invocation& call, std::string_view key) {
  return required<std::string>(call, key, read_text);
}

std::expected<std::optional<std::string>, std::string> decode_optional_text(const Invocation& call, std::string_view key) {
  return optional<std::string>(call, key, read_text);
}

std::expected<std::optional<std::uint64_t>, std::string> decode_optional_u64(const Invocation& call, std::string_view key) {
  return optional<std::uint64_t>(call, key, read_u64);
}

std::expected<std::optional<ExpectedStamp>, std::string> decode_optional_stamp(const Invocation& call,
                                                                            std::string_view key) {
  return optional<ExpectedStamp>(call, key, read_stamp);
}

std::expected<bool, std::string> decode_bool(const Invocation& call, std::string_view key) {
  return required<bool>(call, key, read_bool);
}

std::expected<std::vector<std::string>, std::string> decode_texts(const Invocation& call, std::string_view key) {
  // read_texts is instantiated with the reader each item goes through, so the plain and the
  // NUL-free lists share one loop.
  return required<std::vector<std::string>>(call, key, read_texts<read_text>);
}

std::expected<std::map<std::string, std::string>, std::string> decode_text_map(const Invocation& call, std::string_view key) {
  return required<std::map<std::string, std::string>>(call, key, read_text_map<read_text>);
}

std::expected<std::string, std::string> decode_nul_free_text(const Invocation& call, std::string_view key) {
  return required<std::string>(call, key, read_nul_free_text);
}

std::expected<std::vector<std::string>, std::string> decode_nul_free_texts(const Invocation& call, std::string_view key) {
  return required<std::vector<std::string>>(call, key, read_texts<read_nul_free_text>);
}

std::expected<std::map<std::string, std::string>, std::string> decode_nul_free_text_map(const Invocation& call,
                                                                                        std::string_view key) {
  // Both the names and the values of the map are checked for NUL here.
  return required<std::map<std::string, std::string>>(call, key, read_text_map<read_nul_free_text>);
}

}  // namespace lumen
