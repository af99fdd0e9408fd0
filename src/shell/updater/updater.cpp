#include "src/shell/updater/updater.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/http_client.hpp"
#include "core/transfer/content_length.hpp"
#include "platform/atomic_file.hpp"
#include "platform/minisign.hpp"
#include "src/shell/updater/manifest.hpp"
#include "src/shell/updater/semver.hpp"

namespace lumen {
namespace {

const std::string kNoKey = "Updates cannot be installed: this build has no update signing key.";

// A manifest is a short JSON text and an artifact is the program file: anything far larger is
// a broken or hostile host, and is not read into memory.
constexpr std::uint64_t kManifestLimit = 256 * 1024;
constexpr std::uint64_t kArtifactLimit = 256ULL * 1024 * 1024;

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

// The whole body of a GET to `url`, decoded, at most `limit` bytes, and never more bytes on the
// wire than the reply announced nor than `limit` whatever it announced; `what` names the request
// in the failure texts. A host that compresses announces the compressed length, so that is what
// the wire is held to; the limit holds the decoded body, and stops a small compressed body that
// decodes to a huge one. A host that sends nothing for `idle` is given up. The program file is a
// file's content, with a transfer's deadline for `limit` bytes; the manifest is an answer like
// any API call's.
enum class Fetched { answer, program_file };
std::expected<std::string, std::string> fetch_body(const std::string& url, const std::string& what, Fetched fetched,
                                                   std::uint64_t limit, std::chrono::seconds idle,
                                                   const BodyWatch& watch = {}) {
  auto client = make_http_client();
  if (!client) return std::unexpected(what + " failed: no HTTP client.");
  const RequestIdleLimit idle_limit(idle);
  HttpRequest request;
  request.url = url;
  request.body_limit = limit;
  if (fetched == Fetched::program_file) request.content_size = limit;
  std::string body;
  std::optional<std::uint64_t> announced;
  bool too_large = false;
  const auto start = [&] {
    announced = parse_content_length(reply_header(*client, "Content-Length"));
    if (*announced > limit) too_large = true;
    if (watch.started && !too_large) watch.started(*announced);
  };
  const auto reply = http_send(*client, request, [&](std::string_view chunk) {
    if (!announced) start();
    if (too_large || chunk.size() > limit - body.size()) return !(too_large = true);
    body.append(chunk);
    if (watch.chunk) watch.chunk(chunk.size());
    return true;
  });
  const std::string refused = what + " was refused: it is larger than announced or allowed.";
  if (too_large || (reply && reply->body == BodyEnd::too_large)) return std::unexpected(refused);
  if (!reply) return std::unexpected(failure_text(what, reply.error()));
  if (reply->body != BodyEnd::complete) return std::unexpected(what + " was cut off.");
  if (!announced) start();
  if (too_large || (*announced > 0 && reply_wire_bytes(*client) > *announced)) return std::unexpected(refused);
  return body;
}

// The value of the trusted comment's one tab-separated field "key:value"; none when the field is
// missing or given twice.
std::optional<std::string_view> only_field(std::string_view comment, std::string_view key) {
  std::optional<std::string_view> found;
  for (std::size_t at = 0; at <= comment.size();) {
    const auto end = std::min(comment.find('\t', at), comment.size());
    const std::string_view field = comment.substr(at, end - at);
    if (field.size() > key.size() && field.starts_with(key) && field[key.size()] == ':') {
      if (found) return std::nullopt;
      found = field.substr(key.size() + 1);
    }
    at = end + 1;
  }
  return found;
}

// A valid signature proves only that the key's holder signed these bytes once; the signed
// comment must also name this offer, or an older signed release could be offered as newer.
std::expected<void, std::string> check_signed_for(std::string_view comment, const std::string& version,
                                                  const std::string& target) {
  if (only_field(comment, "version") != std::string_view(version) || only_field(comment, "target") != std::string_view(target)) {
    return std::unexpected("The update's signature was made for another version or platform than " + version + " for " +
                           target + ".");
  }
  return {};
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
  const auto body = fetch_body(config.endpoint, "The update check", Fetched::answer, kManifestLimit, config.idle_timeout);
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
      offer.url, "The download", Fetched::program_file, kArtifactLimit, config.idle_timeout,
      {.started =
           [&](std::uint64_t length) {
             on_event({{"event", "Started"},
                       {"data", {{"contentLength", length > 0 ? nlohmann::ordered_json(length) : nlohmann::ordered_json()}}}});
           },
       .chunk = [&](std::size_t length) { on_event({{"event", "Progress"}, {"data", {{"chunkLength", length}}}}); }});
  if (!bytes) return std::unexpected(bytes.error());
  on_event({{"event", "Finished"}});

  const auto comment = platform::verify_minisign(*bytes, offer.signature, *key);
  if (!comment) return std::unexpected(comment.error());
  if (auto named = check_signed_for(*comment, offer.version, config.target); !named) return std::unexpected(named.error());
  return std::move(*bytes);
}

std::expected<void, std::string> install_update(const std::filesystem::path& program, std::string_view bytes) {
  return platform::write_file_atomic(program, bytes);
}

}  // namespace lumen
