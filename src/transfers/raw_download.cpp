#include "src/transfers/raw_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/http_client.hpp"
#include "core/transfer/download_bound.hpp"
#include "platform/io_error.hpp"
#include "platform/uuid.hpp"

namespace lumen {
namespace {

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_absolute_url(std::string_view path) { return path.starts_with("http://") || path.starts_with("https://"); }

// Serialises downloads per destination, so they reach it one after the other in the order asked.
// The table's mutex is held only to find the destination's own lock.
class DestinationLocks {
 public:
  std::shared_ptr<std::mutex> lock_for(const std::string& destination) {
    std::lock_guard guard(mutex_);
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
    auto& weak = locks_[destination];
    auto lock = weak.lock();
    if (!lock) {
      lock = std::make_shared<std::mutex>();
      weak = lock;
    }
    return lock;
  }

 private:
  std::mutex mutex_;  // guards locks_
  std::unordered_map<std::string, std::weak_ptr<std::mutex>> locks_;
};

// One key for every name of the destination ("x", "./x", a path through a linked folder): the
// parent folder resolved, the file's own name as given, since the ".part" file is named after it
// and the destination may not exist yet. A parent that cannot be resolved keeps the text, the
// download then fails at its ".part" file anyway.
std::string destination_key(const std::string& destination) {
  const std::filesystem::path path(destination);
  std::error_code error;
  const auto parent = std::filesystem::canonical(path.parent_path().empty() ? "." : path.parent_path(), error);
  if (error) return destination;
  return (parent / path.filename()).string();
}

DestinationLocks& destination_locks() {
  static DestinationLocks locks;
  return locks;
}

// The temporary file being written, beside the destination under a name of its own; closed,
// and removed unless it was moved into place, when it goes away, so a failed try leaves nothing
// in the user's folder. It is always a new file, never one found there: a link planted under a
// name the download would use cannot steer the bytes anywhere else. Only the user may read it,
// as it fills with content the cloud keeps private.
class PartFile {
 public:
  explicit PartFile(const std::string& destination) : path_(destination + "." + platform::uuid_v4() + ".part") {}
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !moved_) ::unlink(path_.c_str());
  }

  bool open() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) error_ = platform::last_io_error_text();
    created_ = fd_ >= 0;
    return created_;
  }
  bool is_open() const { return fd_ >= 0; }

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = platform::last_io_error_text();
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Flushes and closes, so the rename publishes only content that is on disk.
  bool finish() {
    const bool synced = ::fsync(fd_) == 0;
    if (!synced) error_ = platform::last_io_error_text();
    const bool closed = ::close(fd_) == 0;
    if (synced && !closed) error_ = platform::last_io_error_text();
    fd_ = -1;
    return synced && closed;
  }

  bool move_onto(const std::string& destination) {
    moved_ = ::rename(path_.c_str(), destination.c_str()) == 0;
    if (!moved_) error_ = platform::last_io_error_text();
    return moved_;
  }

  const std::string& error() const { return error_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool moved_ = false;
  std::string error_;
};

std::string failure_text(const HttpFailure& failure, const std::string& url) {
  if (const auto* status = std::get_if<ErrorStatus>(&failure)) {
    return "HTTP status " + std::to_string(status->status) + " for url (" + url + ")";
  }
  return "error sending request for url (" + url + ")";
}

HttpRequest request_for(const RawDownload& download) {
  HttpRequest request;
  request.method = download.post ? HttpMethod::post : HttpMethod::get;
  request.url = download.url;
  for (const auto& [name, value] : download.headers) request.headers.push_back({name, value});
  if (download.post) request.body = download.body;
  return request;
}

}  // namespace

RawDownload authed_download(const std::string& base, const std::string& token, const std::string& path,
                            const std::string& method, const std::optional<std::string>& body,
                            const std::string& destPath) {
  const bool absolute = is_absolute_url(path);
  RawDownload download;
  download.url = absolute ? path : base + path;
  download.post = equals_ignoring_ascii_case(method, "post");
  download.destPath = destPath;
  if (download.post) {
    download.headers["Content-Type"] = "application/json";
    download.body = body.value_or("{}");
  }
  if (!absolute) download.headers["Authorization"] = "Bearer " + token;
  return download;
}

std::expected<void, std::string> run_raw_download(const RawDownload& download) {
  const auto destination_lock = destination_locks().lock_for(destination_key(download.destPath));
  std::lock_guard serialised(*destination_lock);

  auto client = make_http_client();
  if (!client) return std::unexpected("error sending request for url (" + download.url + ")");
  PartFile part(download.destPath);
  auto bound = download_bound(download.max_bytes, download.destPath);
  if (!bound) return std::unexpected(platform::io_error_text(bound.error()));
  HttpRequest request = request_for(download);
  hold_to_bound(request, *bound);
  std::uint64_t written = 0;
  bool write_failed = false;
  BoundCheck past_bound = BoundCheck::fits;
  auto reply = http_send(*client, request, [&](std::string_view chunk) {
    past_bound = admit(*bound, written, chunk.size());
    if (past_bound != BoundCheck::fits) return false;
    written += chunk.size();
    if (!part.is_open() && !part.open()) return !(write_failed = true);
    if (!part.write(chunk)) return !(write_failed = true);
    return true;
  });
  if (past_bound == BoundCheck::disk_full) return std::unexpected(platform::io_error_text(ENOSPC));
  if (past_bound == BoundCheck::past_announced) return std::unexpected("error decoding response body");
  if (!reply) return std::unexpected(failure_text(reply.error(), download.url));
  if (write_failed) return std::unexpected(part.error());
  if (reply->body == BodyEnd::broken || reply->body == BodyEnd::too_large) {
    return std::unexpected("error decoding response body");
  }
  if (!part.is_open() && !part.open()) return std::unexpected(part.error());
  if (!part.finish() || !part.move_onto(download.destPath)) return std::unexpected(part.error());
  return {};
}

}  // namespace lumen
