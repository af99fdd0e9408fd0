/*
 * Runs a small HTTP listener on the loopback interface that catches the address a browser lands on
 * after a sign-in. start_loopback_listener binds a port the system picks and hands the socket,
 * port, page and callback to a detached thread running serve. serve accepts connections one at a
 * time, drops any not owned by this user, and lets answer read one request head from each. A plain
 * request gets the page with a script that calls back /cb carrying its own address in Full-Url.
 * That call, a request for /exit, or a head beginning with the stop bytes makes serve return,
 * which closes the listening socket.
 */
#include "src/machine/auth_loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/utf8.hpp"
#include "platform/io_error.hpp"
#include "platform/socket_owner.hpp"

namespace lumen {
namespace {

// A browser may open a connection early and send nothing on it for a while; without a limit
// such a connection would hold the single listener thread.
constexpr int kReceiveTimeoutSeconds = 10;
// A head beginning with these four bytes stops the listener without being parsed as HTTP.
constexpr std::string_view kStopMagic("\x01\x03\x03\x07", 4);
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Owns one socket; closes it when it goes away.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  // Moving leaves -1 behind, so only the new owner closes the descriptor; copying and
  // move-assigning are not allowed.
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket& operator=(Socket&&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

enum class Next { keep_listening, stop };

// Only spaces and tabs are removed, at both ends: "\t a b " gives "a b".
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Reads until the end of the head, the cap, the peer's end or the time limit.
std::string read_head(int fd) {
  std::string head;
  char buffer[4096];
  // Each recv asks for no more than the room left under kMaxRequestHeadBytes, so the head never
  // grows past the cap. A peer's end, an error or the receive timeout also ends the loop, with
  // whatever was read.
  while (head.size() < kMaxRequestHeadBytes && head.find(kHeadEnd) == std::string::npos) {
    if (head.starts_with(kStopMagic)) break;
    const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, kMaxRequestHeadBytes - head.size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE; a failed or zero send gives up
    // silently with the reply partly sent.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

struct Listener {
  Socket socket;
  std::uint16_t port;
  std::string page;
  RedirectCallback on_redirect;
};

Next answer(Listener& listener, Socket connection) {
  // With this limit a silent recv fails after kReceiveTimeoutSeconds, and read_head returns what
  // it has.
  const timeval limit{kReceiveTimeoutSeconds, 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string head = read_head(connection.get());
  if (head.starts_with(kStopMagic)) return Next::stop;
  const auto request = parse_loopback_request(head);
  // An incomplete or malformed head gets no answer; the connection closes and the next one is
  // accepted.
  if (!request) return Next::keep_listening;
  if (request->path == "/exit") return Next::stop;
  if (request->full_url) {
    // The browser's call gets no answer: its connection is closed before the callback runs.
    { const Socket closing = std::move(connection); }
    // An empty address stops the listener all the same, without running the callback.
    std::string url = lossy_utf8(*request->full_url);
    if (!url.empty()) listener.on_redirect(std::move(url));
    return Next::stop;
  }
  // Every other request, whatever its path, gets a 200 reply with the page and the callback
  // script.
  const std::string body = page_with_callback(listener.page, listener.port, *request);
  send_all(connection.get(), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return Next::keep_listening;
}

// The sign-in's state and challenge stand on the browser's command line, which every local
// account can read; only a connection from a socket of this user may take part in the sign-in,
// or another account could deliver its own code into this user's session.
bool from_this_user(int connection, const sockaddr_in& peer) {
  // The local end's address, together with the peer's, names the connection whose owning user is
  // compared with this process's effective user; a failed lookup refuses the connection.
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  return platform::tcp_socket_owner(peer, local) == ::geteuid();
}

void serve(Listener listener) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int connection = ::accept4(listener.socket.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) {
      // Out of descriptors, say: wait a little rather than spin, and keep listening.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    Socket accepted(connection);
    // A refused connection is closed when accepted goes out of scope, without being read.
    if (!from_this_user(connection, peer)) continue;
    if (answer(listener, std::move(accepted)) == Next::stop) return;
  }
}

std::expected<Socket, std::string> bind_loopback() {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::unexpected(platform::last_io_error_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which bound_port reads back.
  address.sin_port = 0;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), SOMAXCONN) != 0) {
    return std::unexpected(platform::last_io_error_text());
  }
  return socket;
}

std::expected<std::uint16_t, std::string> bound_port(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(platform::last_io_error_text());
  }
  return ntohs(address.sin_port);
}

std::optional<std::pair<std::string_view, std::string_view>> split_header(std::string_view line) {
  const auto colon = line.find(':');
  // A line with no colon or an empty name makes the caller treat the whole head as malformed.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  return std::pair{line.substr(0, colon), trim_blanks(line.substr(colon + 1))};
}

}  // namespace

std::optional<LoopbackRequest> parse_loopback_request(std::string_view head) {
  const auto end = head.find(kHeadEnd);
  if (end == std::string_view::npos) return std::nullopt;
  // Keeps the CRLF of the last line but drops the empty line, so every remaining line ends in CRLF
  // and the header loop stops exactly at the end; with no headers it stops at once.
  head = head.substr(0, end + 2);
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first_blank = request_line.find(' ');
  // For "GET /cb?x=1 HTTP/1.1" the blanks sit at 3 and 11, so target is "/cb?x=1" and path "/cb".
  const auto second_blank = request_line.find(' ', first_blank + 1);
  if (first_blank == 0 || first_blank == std::string_view::npos || second_blank == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view target = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
  LoopbackRequest request;
  request.path = std::string(target.substr(0, target.find('?')));
  for (auto at = line_end + 2; at < head.size();) {
    const auto next = head.find("\r\n", at);
    const auto header = split_header(head.substr(at, next - at));
    if (!header) return std::nullopt;
    // Names must match exactly; a repeated header keeps its last value.
    if (header->first == "Full-Url") request.full_url = std::string(header->second);
    if (header->first == "Host") request.host = std::string(header->second);
    at = next + 2;
  }
  return request;
}

std::string page_with_callback(std::string_view page, std::uint16_t port, const LoopbackRequest& request) {
  // When the browser reached the page through localhost the script calls back there too; any other
  // Host, or none, uses 127.0.0.1.
  const bool by_localhost = request.host && request.host->starts_with("localhost");
  const std::string origin = std::string("http://") + (by_localhost ? "localhost" : "127.0.0.1") + ":" + std::to_string(port);
  const std::string script = "<script>fetch(\"" + origin +
                             "/cb\",{headers:{\"Full-Url\":window.location.href}}).catch(function(){});</script>";
  std::string out(page);
  constexpr std::string_view kHeadTag = "<head>";
  const auto at = out.find(kHeadTag);
  // Only the first "<head>" counts, and a page without one is served unchanged, so it never calls
  // back.
  if (at != std::string::npos) out.insert(at + kHeadTag.size(), script);
  return out;
}

std::expected<std::uint16_t, std::string> start_loopback_listener(std::string page, RedirectCallback on_redirect) {
  auto socket = bind_loopback();
  if (!socket) return std::unexpected(socket.error());
  auto port = bound_port(socket->get());
  if (!port) return std::unexpected(port.error());
  Listener listener{std::move(*socket), *port, std::move(page), std::move(on_redirect)};
  try {
    // Nobody waits for the thread, which ends only when answer returns Next::stop.
    std::thread(serve, std::move(listener)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(platform::io_error_text(error.code()));
  }
  return *port;
}

}  // namespace lumen
