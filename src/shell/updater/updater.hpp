#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumen {

// The updater plugin's work, without the shell: the check against the configured manifest,
// the download with its signature check, and the replacement of the program file. Blocking;
// each call runs on the caller's thread and keeps no state.

struct UpdaterConfig {
  std::string endpoint;         // the manifest's URL
  std::string pubkey;           // base64 of the minisign public-key file; empty: nothing is installed
  std::string target;           // this build's key in the manifest's platform table
  std::string current_version;  // the running program's version
  // The check and the download give up once no byte has moved for this long.
  std::chrono::seconds idle_timeout{30};
};

// A newer version the manifest offers for this platform.
struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw;
  std::string url;
  std::string signature;
};

// The update record the page reads, with the id the host knows the offer by.
nlohmann::ordered_json update_record(const UpdateOffer& offer, std::uint64_t rid);

// None when the offered version is not newer than the running one; a failure for an unreachable
// or unreadable manifest, a manifest without this platform, or a build without a signing key.
std::expected<std::optional<UpdateOffer>, std::string> check_update(const UpdaterConfig& config);

// Download progress as the page's channel carries it: {"event": "Started", "data":
// {"contentLength": n or null}}, {"event": "Progress", "data": {"chunkLength": n}}, {"event": "Finished"}.
using DownloadEventFn = std::function<void(const nlohmann::ordered_json& event)>;

// The artifact's bytes, only once the whole body arrived and its signature verified with the
// configured key.
std::expected<std::string, std::string> download_update(const UpdaterConfig& config, const UpdateOffer& offer,
                                                        const DownloadEventFn& on_event);

// Puts verified bytes in place of the program file: written beside it, flushed and renamed
// over it, so the program is never half-written; it keeps the old file's permission bits.
std::expected<void, std::string> install_update(const std::filesystem::path& program, std::string_view bytes);

}  // namespace lumen
