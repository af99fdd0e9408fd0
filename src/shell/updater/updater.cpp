#include "src/shell/updater/updater.hpp"

#include <cstdint>
#include <utility>

#include "core/http_client.hpp"
#include "core/transfer/content_length.hpp"
#include "src/platform/atomic_file.hpp"
#include "src/platform/minisign.hpp"
#include "src/shell/updater/manifest.hpp"
#include "src/shell/updater/semver.hpp"

namespace lumen {
namespace {

const std::string kNoKey = "Updates cannot be installed: this build has no update signing key.";

std::string failure_text(const std::string& what, const HttpFailure& failure) {
  if (const auto* status = std::get_if<ErrorStatus>(&failure)) {
    return what + " failed with status " + std::to_string(status->status) + ".";
  }
  return what + " failed: the update host could not be reached.";
}

// What a caller watches while a body arrives: `started` once the reply's headers are known (with
// the first chunk, or at the end of an empty body) with the announced length, 0 when none was
// given; `chunk` with each chunk's size.
struct BodyWatch {
  std::function<void(std::uint64_t content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

// The whole body of a GET to `url`; `what` names the request in the failure texts.
std::expected<std::string, std::string> fetch_body(const std::string& url, const std::string& what,
                                                   const BodyWatch& watch = {}) {
  auto client = make_http_client();
  if (!client) return std::unexpected(what + " failed: no HTTP client.");
  HttpRequest request;
  request.url = url;
  std::string body;
  bool started = false;
  const auto start = [&] {
    started = true;
    if (watch.started) watch.started(parse_content_length(reply_header(*client, "Content-Length")));
  };
  const auto reply = http_send(*client, request, [&](std::string_view chunk) {
    if (!started) start();
    body.append(chunk);
    if (watch.chunk) watch.chunk(chunk.size());
    return true;
  });
  if (!reply) return std::unexpected(failure_text(what, reply.error()));
  if (reply->body != BodyEnd::complete) return std::unexpected(what + " was cut off.");
  if (!started) start();
  return body;
}

nlohmann::ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

nlohmann::ordered_json update_record(const UpdateOffer& offer, std::uint64_t rid) {
  return {{"available", true},
          {"version", offer.version},
          {"currentVersion", offer.current_version},
          {"date", optional_json(offer.date)},
          {"body", optional_json(offer.body)},
          {"rawJson", offer.raw},
          {"rid", rid}};
}

std::expected<std::optional<UpdateOffer>, std::string> check_update(const UpdaterConfig& config) {
  if (config.pubkey.empty()) return std::unexpected(kNoKey);
  const auto running = parse_version(config.current_version);
  if (!running) return std::unexpected("The running version " + config.current_version + " could not be read.");
  const auto body = fetch_body(config.endpoint, "The update check");
  if (!body) return std::unexpected(body.error());
  auto manifest = read_update_manifest(*body);
  if (!manifest) return std::unexpected(manifest.error());
  const auto offered = parse_version(manifest->version);
  if (!offered) return std::unexpected("The update manifest names an unreadable version: " + manifest->version);
  if (!is_newer(*offered, *running)) return std::optional<UpdateOffer>();
  const auto artifact = manifest->platforms.find(config.target);
  if (artifact == manifest->platforms.end()) {
    return std::unexpected("The update manifest offers nothing for " + config.target + ".");
  }
  return UpdateOffer{.version = manifest->version,
                     .current_version = config.current_version,
                     .date = manifest->pub_date,
                     .body = manifest->notes,
                     .raw = std::move(manifest->raw),
                     .url = artifact->second.url,
                     .signature = artifact->second.signature};
}

std::expected<std::string, std::string> download_update(const UpdaterConfig& config, const UpdateOffer& offer,
                                                        const DownloadEventFn& on_event) {
  if (config.pubkey.empty()) return std::unexpected(kNoKey);
  const auto key = platform::read_minisign_public_key(config.pubkey);
  if (!key) return std::unexpected(key.error());
  const auto running = parse_version(config.current_version);
  const auto offered = parse_version(offer.version);
  if (!running || !offered || !is_newer(*offered, *running)) {
    return std::unexpected("Version " + offer.version + " is not newer than the running version.");
  }

  auto bytes = fetch_body(
      offer.url, "The download",
      {.started =
           [&](std::uint64_t length) {
             on_event({{"event", "Started"},
                       {"data", {{"contentLength", length > 0 ? nlohmann::ordered_json(length) : nlohmann::ordered_json()}}}});
           },
       .chunk = [&](std::size_t length) { on_event({{"event", "Progress"}, {"data", {{"chunkLength", length}}}}); }});
  if (!bytes) return std::unexpected(bytes.error());
  on_event({{"event", "Finished"}});

  const auto verified = platform::verify_minisign(*bytes, offer.signature, *key);
  if (!verified) return std::unexpected(verified.error());
  return std::move(*bytes);
}

std::expected<void, std::string> install_update(const std::filesystem::path& program, std::string_view bytes) {
  return platform::write_file_atomic(program, bytes);
}

}  // namespace lumen
