#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>

namespace lumen {

// One GET or POST whose answer body goes straight into a local file: written to a new file named
// destPath, a random part and ".part", and renamed onto destPath once the body has ended. The error is a
// text for the page. Downloads to one destination run one after the other, under whatever name
// the path gives it.
struct RawDownload {
  std::string url;
  bool post = false;
  std::string body;  // sent with a POST
  std::map<std::string, std::string> headers;
  std::string destPath;
  // The most the body may hold, where the caller knows it (see download_bound).
  std::optional<std::uint64_t> max_bytes;
};

std::expected<void, std::string> run_raw_download(const RawDownload& download);

// download_authed_to's request: a relative path goes to the API base with the token; an
// absolute http(s) URL goes unchanged and never carries it.
RawDownload authed_download(const std::string& base, const std::string& token, const std::string& path,
                            const std::string& method, const std::optional<std::string>& body,
                            const std::string& destPath);

}  // namespace lumen
