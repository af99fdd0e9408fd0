/*
 * Checks minisign signatures. Keys and signature files arrive as base64 text; they are decoded and
 * split into lines, and their fixed-size fields are sliced out. verify_minisign then checks the
 * key id, the Ed25519 signature over the content or its BLAKE2b-512 hash, and the global signature
 * over the trusted comment, in that order. It returns the trusted comment only when all three
 * pass.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumen::platform {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = 64;

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Room for the largest decoding: each 4 characters give at most 3 bytes, plus slack, so 56
  // characters get 45 bytes, enough for a 42-byte key.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

// A final newline adds no empty line: "a", newline, "b", newline gives two lines, a and b, with
// trailing carriage returns and spaces removed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(trim_line_end(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool ensure_sodium() {
  // sodium_init returns 1 when the library is already started, so any non-negative result counts;
  // the static makes the call happen once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ed25519_verifies(const std::uint8_t* signature, const std::uint8_t* message, std::size_t length,
                      const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

struct SignatureFile {
  std::string algorithm;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

const std::string kUnreadable = "The update's signature could not be read.";

std::expected<SignatureFile, std::string> read_signature_file(std::string_view base64_text) {
  const auto decoded = from_base64(base64_text);
  if (!decoded) return std::unexpected(kUnreadable);
  const std::string text(decoded->begin(), decoded->end());
  const auto lines = lines_of(text);
  // lines[0], the untrusted comment, is not checked; lines[1] holds the signature, lines[2] the
  // trusted comment, and lines[3] the global signature.
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) return std::unexpected(kUnreadable);
  const auto signature = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // The signature line decodes to 74 bytes: a 2-byte algorithm tag, the 8-byte key id and the
  // 64-byte signature.
  if (!signature || signature->size() != 2 + 8 + kSignatureBytes || !global || global->size() != kSignatureBytes) {
    return std::unexpected(kUnreadable);
  }
  SignatureFile file;
  file.algorithm.assign(signature->begin(), signature->begin() + 2);
  // Ed signs the content itself and ED signs its BLAKE2b-512 hash; no other tag is accepted.
  if (file.algorithm != "Ed" && file.algorithm != "ED") return std::unexpected(kUnreadable);
  std::copy(signature->begin() + 2, signature->begin() + 10, file.key_id.begin());
  std::copy(signature->begin() + 10, signature->end(), file.signature.begin());
  file.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy(global->begin(), global->end(), file.global_signature.begin());
  return file;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view text) {
  const std::string unreadable = "The update signing key could not be read.";
  std::optional<std::vector<std::uint8_t>> decoded = from_base64(text);
  if (!decoded) return std::unexpected(unreadable);
  // The settings' form: the base64 of the whole key file, whose second line is the key itself.
  if (decoded->size() != 42) {
    const std::string file(decoded->begin(), decoded->end());
    const auto lines = lines_of(file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) return std::unexpected(unreadable);
    decoded = from_base64(lines[1]);
  }
  // Either path must end with 42 bytes that start with the Ed tag: 2 tag bytes, an 8-byte key id
  // and a 32-byte key. Such a key line is 56 base64 characters.
  if (!decoded || decoded->size() != 42 || (*decoded)[0] != 'E' || (*decoded)[1] != 'd') {
    return std::unexpected(unreadable);
  }
  MinisignPublicKey key;
  std::copy(decoded->begin() + 2, decoded->begin() + 10, key.key_id.begin());
  std::copy(decoded->begin() + 10, decoded->end(), key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(std::string_view content, std::string_view signature,
                                                 const MinisignPublicKey& key) {
  if (!ensure_sodium()) return std::unexpected(std::string("The signature library could not be started."));
  auto file = read_signature_file(signature);
  if (!file) return std::unexpected(file.error());
  // The key id is compared before any cryptographic check, so a signature from another key is
  // reported as such.
  if (file->key_id != key.key_id) return std::unexpected(std::string("The update was signed with another key."));

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  bool verified = false;
  if (file->algorithm == "ED") {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // crypto_generichash is BLAKE2b; with BYTES_MAX it gives the 64-byte digest that the ED form
    // signs.
    crypto_generichash(digest.data(), digest.size(), bytes, content.size(), nullptr, 0);
    verified = ed25519_verifies(file->signature.data(), digest.data(), digest.size(), key);
  } else {
    verified = ed25519_verifies(file->signature.data(), bytes, content.size(), key);
  }
  if (!verified) return std::unexpected(std::string("The update's signature does not match the downloaded file."));

  // The global signature covers the 64 signature bytes followed by the trusted comment text,
  // without its prefix or line end.
  std::vector<std::uint8_t> global_message(file->signature.begin(), file->signature.end());
  global_message.insert(global_message.end(), file->trusted_comment.begin(), file->trusted_comment.end());
  if (!ed25519_verifies(file->global_signature.data(), global_message.data(), global_message.size(), key)) {
    return std::unexpected(std::string("The update's trusted comment does not match its signature."));
  }
  return std::move(file->trusted_comment);
}

}  // namespace lumen::platform
