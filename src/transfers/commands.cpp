/*
 * Blocking commands that write one HTTP answer body to a local file through run_raw_download,
 * passing its error text through and answering Null on success.
 */
#include "src/transfers/commands.hpp"

#include "core/api_base.hpp"
#include "src/transfers/raw_download.hpp"

namespace lumen {

CommandResult<Null> download_authed_to(std::string token, std::string path, std::string method,
                                       std::optional<std::string> body, std::string destPath,
                                       std::optional<std::uint64_t> size) {
  RawDownload download = authed_download(default_api_base(), token, path, method, body, destPath);
  // The caller's size, when given, caps the body bytes accepted.
  download.max_bytes = size;
  auto done = run_raw_download(download);
  if (!done) return std::unexpected(done.error());
  return Null{};
}

CommandResult<Null> download_with_headers_to(std::string url, std::map<std::string, std::string> headers,
                                             std::string destPath) {
  // A GET carrying only the caller's headers, with no token and no size cap.
  auto done = run_raw_download(RawDownload{url, false, {}, std::move(headers), destPath, std::nullopt});
  if (!done) return std::unexpected(done.error());
  return Null{};
}

}  // namespace lumen
