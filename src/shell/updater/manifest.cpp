/*
 * Parses an update manifest body into UpdateManifest. It requires a version string and a platforms
 * object, and every entry in that object must have url and signature strings; any other shape
 * yields the single kUnreadable message. update_target gives this build's key for finding its
 * artifact in platforms.
 */
#include "src/shell/updater/manifest.hpp"

#include "core/json_reader.hpp"

namespace lumen {
namespace {

const std::string kUnreadable = "The update manifest could not be read.";

// A key that is missing, or that holds something other than a string such as "version": 12, reads
// as absent.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view body) {
  auto parsed = parse_bounded_json(body);
  // A parse failure and a top level that is not an object, such as an array, both count as
  // unreadable.
  if (!parsed || !parsed->is_object()) return std::unexpected(kUnreadable);
  nlohmann::json json = std::move(*parsed);
  UpdateManifest manifest;
  const auto version = optional_text(json, "version");
  const auto platforms = json.find("platforms");
  if (!version || platforms == json.end() || !platforms->is_object()) return std::unexpected(kUnreadable);
  manifest.version = *version;
  manifest.notes = optional_text(json, "notes");
  manifest.pub_date = optional_text(json, "pub_date");
  for (auto at = platforms->cbegin(); at != platforms->cend(); ++at) {
    const std::string& target = at.key();
    const nlohmann::json& entry = at.value();
    // One bad platform entry rejects the whole manifest, even when this build's own entry is fine.
    if (!entry.is_object()) return std::unexpected(kUnreadable);
    auto url = optional_text(entry, "url");
    auto signature = optional_text(entry, "signature");
    if (!url || !signature) return std::unexpected(kUnreadable);
    manifest.platforms.emplace(target, PlatformArtifact{std::move(*url), std::move(*signature)});
  }
  // raw keeps the whole parsed document, including fields this function does not read.
  manifest.raw = std::move(json);
  return manifest;
}

std::string_view update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

}  // namespace lumen
