#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/local_stamp.hpp"
#include "src/shell/invocation.hpp"

namespace lumen {

// Decoders of one argument by its key, with the shell's rejection text on failure:
// "invalid args `<key>` for command `<command>`: <reason>".
std::expected<std::string, std::string> decode_text(const Invocation& call, std::string_view key);
std::expected<std::optional<std::string>, std::string> decode_optional_text(const Invocation& call, std::string_view key);
std::expected<std::optional<std::uint64_t>, std::string> decode_optional_u64(const Invocation& call, std::string_view key);
std::expected<bool, std::string> decode_bool(const Invocation& call, std::string_view key);
std::expected<std::vector<std::string>, std::string> decode_texts(const Invocation& call, std::string_view key);
std::expected<std::map<std::string, std::string>, std::string> decode_text_map(const Invocation& call, std::string_view key);
// A file's stamp as {size, mtime, mtimeNs}, each a u64 and mtimeNs below one second, with
// ctime and ctimeNs (the same) and ino (a u64 as decimal text) where the caller knows them; null
// or missing is absent.
std::expected<std::optional<ExpectedStamp>, std::string> decode_optional_stamp(const Invocation& call,
                                                                               std::string_view key);

// The same for texts that reach the system as C strings: paths, credential keys and secrets,
// header names and values, the token. A NUL there would cut the text short and name another
// file, entry or value, so such a text is refused here, before any command can act on it.
std::expected<std::string, std::string> decode_nul_free_text(const Invocation& call, std::string_view key);
std::expected<std::vector<std::string>, std::string> decode_nul_free_texts(const Invocation& call, std::string_view key);
std::expected<std::map<std::string, std::string>, std::string> decode_nul_free_text_map(const Invocation& call,
                                                                                        std::string_view key);

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_state_text(std::string_view key, std::string_view command);

// An argument key as a template parameter, so a command's inputs are a type list.
template <std::size_t N>
struct Key {
  constexpr Key(const char (&text)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N]{};
};

// The inputs a command takes, in decoding order. Each names its decoded type and decodes
// itself from the call; those read from the JSON object say so with from_payload.
template <class Input>
concept PayloadInput = Input::from_payload;

struct App {
  static constexpr bool from_payload = false;
  using type = AppHandle;
  static std::expected<type, std::string> decode(const Invocation& call) { return call.app; }
};

// An argument read from the call's JSON object by its key, with one of the decoders above.
template <Key K, class T, std::expected<T, std::string> (*Decode)(const Invocation&, std::string_view)>
struct PayloadArg {
  static constexpr bool from_payload = true;
  using type = T;
  static std::expected<type, std::string> decode(const Invocation& call) { return Decode(call, K.view()); }
};

template <Key K>
using Text = PayloadArg<K, std::string, decode_text>;
template <Key K>
using OptText = PayloadArg<K, std::optional<std::string>, decode_optional_text>;
template <Key K>
using OptU64 = PayloadArg<K, std::optional<std::uint64_t>, decode_optional_u64>;
template <Key K>
using OptStamp = PayloadArg<K, std::optional<ExpectedStamp>, decode_optional_stamp>;
template <Key K>
using Bool = PayloadArg<K, bool, decode_bool>;
template <Key K>
using Texts = PayloadArg<K, std::vector<std::string>, decode_texts>;
template <Key K>
using TextMap = PayloadArg<K, std::map<std::string, std::string>, decode_text_map>;
template <Key K>
using NulFreeText = PayloadArg<K, std::string, decode_nul_free_text>;
template <Key K>
using NulFreeTexts = PayloadArg<K, std::vector<std::string>, decode_nul_free_texts>;
template <Key K>
using NulFreeTextMap = PayloadArg<K, std::map<std::string, std::string>, decode_nul_free_text_map>;

// A managed state, looked up by its type; the key only names it in the failure text.
// States live until the process ends, so the body may hold the reference.
template <class S, Key K>
struct State {
  static constexpr bool from_payload = false;
  using type = std::reference_wrapper<S>;
  static std::expected<type, std::string> decode(const Invocation& call) {
    auto state = call.app.state<S>();
    if (!state) return std::unexpected(missing_state_text(K.view(), call.cmd));
    return std::ref(*state);
  }
};

}  // namespace lumen
