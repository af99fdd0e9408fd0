#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace lumen::platform {

// minisign signatures, checked with libsodium's Ed25519.

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the base64 text of a whole minisign public-key file (the form the
// updater's settings hold), or as the key line of such a file alone.
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text);

// Accepts `content` only when `signature` (the base64 text of a whole minisign signature file)
// was made by `key` over it, either over the bytes themselves or over their BLAKE2b-512 hash,
// and its global signature covers the trusted comment as it stands. Gives that trusted comment,
// which only the key's holder could have written.
std::expected<std::string, std::string> verify_minisign(std::string_view content, std::string_view signature,
                                                 const MinisignPublicKey& key);

}  // namespace lumen::platform
