#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace lumen::testing {

// A listening socket on 127.0.0.1 at a port the system picks, which `port` is set to.
inline int listen_on_loopback(unsigned short& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  listen(listener, 8);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// An HTTP server on 127.0.0.1 that answers every request with the same raw bytes, for replies
// the stand-in has no rule for (such as a redirect to another scheme), or with the raw bytes a
// function makes from the request's head. It closes each connection after
// `requests_per_connection` requests (by default one), and at once, unanswered, where the answer
// is empty (a server dropping a kept connection just as a request arrives); requests with a body
// are not read whole.
class LoopbackServer {
 public:
  using Answer = std::function<std::string(const std::string& request_head)>;
  // Each reply stops after its first `after` bytes until `release` is ready: a reply held in
  // mid-body for as long as the test needs.
  struct Hold {
    std::size_t after = 0;
    std::shared_future<void> release;
  };

  explicit LoopbackServer(std::string raw_reply, std::optional<Hold> hold = std::nullopt)
      : LoopbackServer(Answer([reply = std::move(raw_reply)](const std::string&) { return reply; }), std::move(hold)) {}
  explicit LoopbackServer(Answer answer, std::optional<Hold> hold = std::nullopt)
      : answer_(std::move(answer)), hold_(std::move(hold)) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  ~LoopbackServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }
  void set_requests_per_connection(int count) { requests_per_connection_ = count; }

 private:
  void serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      ++connections_;
      std::string received;
      for (int served = 0; served < requests_per_connection_.load(); ++served) {
        const auto head = read_head(client, received);
        if (!head) break;
        const std::string reply = answer_(*head);
        if (reply.empty()) break;
        answer(client, reply);
      }
      close(client);
    }
  }

  // The next request's head, leaving what came after it in `received`; none once the client
  // has closed.
  static std::optional<std::string> read_head(int client, std::string& received) {
    char buffer[4096];
    std::size_t end = 0;
    while ((end = received.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      received.append(buffer, static_cast<std::size_t>(got));
    }
    std::string head = received.substr(0, end + 4);
    received.erase(0, end + 4);
    return head;
  }

  void answer(int client, std::string_view reply) {
    std::string_view rest = reply;
    if (hold_) {
      const std::size_t before = std::min(hold_->after, rest.size());
      write_all(client, rest.substr(0, before));
      hold_->release.wait();
      rest.remove_prefix(before);
    }
    write_all(client, rest);
  }

  static void write_all(int client, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = write(client, bytes.data(), bytes.size());
      if (sent <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  Answer answer_;
  std::optional<Hold> hold_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> requests_per_connection_{1};
  std::thread thread_;
};

}  // namespace lumen::testing
