/*
 * Builds minisign key pairs and signatures in memory for tests, using libsodium. SigningKey::make
 * draws a random 8-byte key id and an Ed25519 key pair. pubkey_setting and sign then lay those
 * bytes out as minisign's public-key and signature files. Each whole file is wrapped in base64 so
 * it can sit in a setting or a manifest field. The two to_base64 helpers do all the encoding, with
 * the original alphabet and padding.
 */
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumen::testing {

inline std::string to_base64(const void* data, std::size_t size) {
  // sodium_base64_ENCODED_LEN counts a trailing NUL, so the buffer is one byte longer than the
  // text; for example, 3 input bytes give 4 characters plus the NUL.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}
inline std::string to_base64(std::string_view text) { return to_base64(text.data(), text.size()); }

// A minisign key pair made for one test with libsodium, signing as minisign does.
struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  static SigningKey make() {
    // libsodium must be initialised before randombytes_buf and crypto_sign_keypair; on failure no
    // key can be made, so the process aborts.
    if (sodium_init() < 0) std::abort();
    SigningKey key;
    randombytes_buf(key.key_id.data(), key.key_id.size());
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    return key;
  }

  // The updater's setting: base64 of the whole public-key file.
  std::string pubkey_setting() const {
    // The key line is the algorithm tag "Ed", then the 8-byte key id, then the 32-byte public key:
    // 42 raw bytes before the inner base64.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
    // The inner base64 is the key line of the file; the outer base64 wraps the whole two-line file
    // for the updater's setting.
    return to_base64("untrusted comment: minisign public key\n" + to_base64(raw) + "\n");
  }

  struct SignOptions {
    // true signs the BLAKE2b digest of the content and tags the line "ED"; false signs the raw
    // content and tags it "Ed".
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1765670400\tfile:lumenhold-drive";
    std::string shown_comment;  // the trusted comment written into the file; empty: the signed one
  };

  // The manifest's form: base64 of the whole signature file.
  std::string sign(std::string_view content, const SignOptions& options) const {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    if (options.prehashed) {
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
      // An unkeyed generichash with the maximum output length gives a 64-byte digest, which is
      // what gets signed in the prehashed form.
      crypto_generichash(digest.data(), digest.size(), bytes, content.size(), nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr, bytes, content.size(), secret_key.data());
    }
    std::string line = options.prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
    line.append(reinterpret_cast<const char*>(signature.data()), signature.size());

    // The global signature covers the content signature followed by the trusted comment, so
    // changing either one in the file breaks it.
    std::string global_message(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_message += options.trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key.data());
    // A non-empty shown_comment writes a different comment than the one signed, so the file fails
    // the global check while the content signature stays valid.
    const std::string shown = options.shown_comment.empty() ? options.trusted_comment : options.shown_comment;
    return to_base64("untrusted comment: signature from minisign secret key\n" + to_base64(line) +
                     "\ntrusted comment: " + shown + "\n" + to_base64(global.data(), global.size()) + "\n");
  }
  // Uses the default options: prehashed, with the default trusted comment.
  std::string sign(std::string_view content) const { return sign(content, SignOptions{}); }
};

}  // namespace lumen::testing
