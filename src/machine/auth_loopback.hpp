#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumen {

// Takes the full address the browser was redirected to.
using RedirectCallback = std::function<void(std::string url)>;

// The largest request head the listener reads; a longer one gets no answer.
inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;

// Opens a listener on 127.0.0.1 with a port the system picks and serves it on a thread of its
// own, which nobody joins. Each request gets `page`, with a script added that sends the page's
// own address back to /cb in the header Full-Url; that call runs the callback once and stops
// the listener, as does a request for /exit. Returns the port, or the bind's error text.
std::expected<std::uint16_t, std::string> start_loopback_listener(std::string page, RedirectCallback on_redirect);

// One request head as the listener reads it.
struct LoopbackRequest {
  std::string path;                     // the request target without its query
  std::optional<std::string> full_url;  // the header Full-Url, names compared case-sensitively
  std::optional<std::string> host;      // the header Host
};

// The request line and headers of a complete head (ending in an empty line); none when malformed.
std::optional<LoopbackRequest> parse_loopback_request(std::string_view head);

// The page with the callback script inserted right after its head start tag.
std::string page_with_callback(std::string_view page, std::uint16_t port, const LoopbackRequest& request);

}  // namespace lumen
