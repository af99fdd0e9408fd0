#include "src/host/args.hpp"

#include <array>

namespace lumen {
namespace {

using Json = nlohmann::json;

// How a JSON value is described in a type error.
std::string describe(const Json& value) {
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

std::string type_error(const Json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

// The value under `key`: none when the key is missing (or the payload holds no keys), or
// the failure text when the payload is raw bytes.
std::expected<const Json*, std::string> lookup(const Invocation& call, std::string_view key) {
  if (std::holds_alternative<RawBytes>(call.payload)) {
    return std::unexpected(invalid_args_text(
        key, call.cmd,
        "command " + call.cmd + " expected a value for key " + std::string(key) + " but the IPC call used a bytes payload"));
  }
  const Json& payload = std::get<Json>(call.payload);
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

std::expected<LocalStamp, std::string> read_stamp(const Json& value) {
  if (!value.is_object()) return std::unexpected(type_error(value, "struct LocalStamp"));
  std::array<std::uint64_t, 3> parts{};
  constexpr std::array<const char*, 3> kFields{"size", "mtime", "mtimeNs"};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const auto found = value.find(kFields[i]);
    if (found == value.end()) return std::unexpected(std::string("missing field `") + kFields[i] + "`");
    const auto part = read_u64(*found);
    if (!part) return std::unexpected(part.error());
    parts[i] = *part;
  }
  constexpr std::uint64_t kSecondNs = 1'000'000'000;
  if (parts[2] >= kSecondNs) {
    return std::unexpected("invalid value: integer `" + std::to_string(parts[2]) +
                           "`, expected nanoseconds below one second");
  }
  return LocalStamp{parts[0], parts[1], static_cast<std::uint32_t>(parts[2])};
}

std::expected<std::string, std::string> read_nul_free_text(const Json& value) {
  auto text = read_text(value);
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
    texts.emplace(name, std::move(*text));
  }
  return texts;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_state_text(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

std::expected<std::string, std::string> decode_text(const Invocation& call, std::string_view key) {
  return required<std::string>(call, key, read_text);
}

std::expected<std::optional<std::string>, std::string> decode_optional_text(const Invocation& call, std::string_view key) {
  return optional<std::string>(call, key, read_text);
}

std::expected<std::optional<std::uint64_t>, std::string> decode_optional_u64(const Invocation& call, std::string_view key) {
  return optional<std::uint64_t>(call, key, read_u64);
}

std::expected<std::optional<LocalStamp>, std::string> decode_optional_stamp(const Invocation& call,
                                                                            std::string_view key) {
  return optional<LocalStamp>(call, key, read_stamp);
}

std::expected<bool, std::string> decode_bool(const Invocation& call, std::string_view key) {
  return required<bool>(call, key, read_bool);
}

std::expected<std::vector<std::string>, std::string> decode_texts(const Invocation& call, std::string_view key) {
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
  return required<std::map<std::string, std::string>>(call, key, read_text_map<read_nul_free_text>);
}

}  // namespace lumen
