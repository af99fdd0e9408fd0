#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/http_client.hpp"
#include "core/loopback_server.hpp"
#include "core/request_pace.hpp"

namespace lumen::testing {

// Every request's default idle limit cut to `idle` while one lives, so that a stalled answer fails
// within the test; the real limit is back when it goes, also after an assertion ends a test early.
class ShortRequestIdleLimit {
 public:
  explicit ShortRequestIdleLimit(std::chrono::seconds idle) { set_default_request_idle_limit(idle); }
  ~ShortRequestIdleLimit() { set_default_request_idle_limit(kRequestIdleLimit); }
  ShortRequestIdleLimit(const ShortRequestIdleLimit&) = delete;
  ShortRequestIdleLimit& operator=(const ShortRequestIdleLimit&) = delete;
};

// The pace every request keeps set to `pace` while one lives, so that a trickle or a deadline
// fails within the test; the real pace is back when it goes.
class ShortRequestPace {
 public:
  explicit ShortRequestPace(const RequestPace& pace) { set_request_pace(pace); }
  ~ShortRequestPace() { set_request_pace(RequestPace{}); }
  ShortRequestPace(const ShortRequestPace&) = delete;
  ShortRequestPace& operator=(const ShortRequestPace&) = delete;
};

// A service that misbehaves in the body of its answers, for the bounds every transfer keeps: its
// API hands out an address on this server for any file's content (and for any upload or
// replacement). What is answered there to a GET never ends, comes one byte now and then, or is
// gzip that crosses the wire without end and decodes to nothing; a PUT gets no answer at all.
// With Stalling::api the API's own answers misbehave so instead. Other requests get 404. So that
// a client without a bound cannot hold a test for ever nor fill its disk, every answer breaks
// off after 20 s or 80 MiB.
class HostileServer {
 public:
  enum class Body { endless, dribbling, empty_gzip_blocks };
  enum class Stalling { object, api };

  explicit HostileServer(Body body, std::chrono::milliseconds pause = std::chrono::seconds(2),
                         Stalling stalling = Stalling::object)
      : body_(body), pause_(pause), stalling_(stalling) {
    listener_ = listen_on_loopback(port_);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;
  ~HostileServer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const int client : clients_) shutdown(client, SHUT_RDWR);
    }
    woken_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (std::thread& served : served_) served.join();
    for (const int client : clients_) close(client);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string api_base() const { return origin() + "/api"; }
  // Bytes of the object's body sent so far, over every request.
  std::uint64_t body_bytes_sent() const { return body_bytes_sent_.load(); }

 private:
  void accept_all() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const std::lock_guard lock(mutex_);
      clients_.push_back(client);
      served_.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    if (stalling_ == Stalling::api && head.find(" /api/") != std::string::npos) return send_object(client);
    if (head.starts_with("GET /object")) return send_object(client);
    if (head.starts_with("PUT /object")) return wait_until_stopped();
    const bool grant = head.find("/upload-url") != std::string::npos || head.find("/replace-url") != std::string::npos;
    if (grant || head.find("/download-url") != std::string::npos) {
      const std::string json = R"({"key":"k","url":")" + origin() + R"(/object"})";
      send_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
      return;
    }
    send_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }

  void send_object(int client) {
    const bool gzip = body_ == Body::empty_gzip_blocks;
    const std::string head = std::string("HTTP/1.1 200 OK\r\n") + (gzip ? "Content-Encoding: gzip\r\n" : "") +
                             "Transfer-Encoding: chunked\r\n\r\n";
    if (!send_all(client, head)) return;
    if (gzip && !send_all(client, "a\r\n" + std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10) + "\r\n")) return;
    const auto ends = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::uint64_t sent = 0;
    const std::string chunk = object_chunk();
    const std::uint64_t carried = body_ == Body::endless ? kBlock : body_ == Body::dribbling ? 1 : kGzipBlocksBytes;
    while (std::chrono::steady_clock::now() < ends && sent < kMostBytes && send_all(client, chunk)) {
      sent += chunk.size();
      body_bytes_sent_ += carried;
      if (body_ == Body::endless) continue;
      std::unique_lock lock(mutex_);
      if (woken_.wait_for(lock, pause_, [this] { return stopping_.load(); })) return;
    }
    shutdown(client, SHUT_RDWR);
  }

  std::string object_chunk() const {
    switch (body_) {
      case Body::endless: return "10000\r\n" + std::string(kBlock, 'x') + "\r\n";
      case Body::dribbling: return "1\r\nx\r\n";
      case Body::empty_gzip_blocks: break;
    }
    std::string blocks;
    for (std::size_t i = 0; i < kGzipBlocksBytes / 5; ++i) blocks.append("\x00\x00\x00\xff\xff", 5);  // stored, not last, empty
    return "1388\r\n" + blocks + "\r\n";
  }

  void wait_until_stopped() {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [this] { return stopping_.load(); });
  }

  bool send_all(int client, std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_) return false;
      const ssize_t sent = send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kGzipBlocksBytes = 5000;  // 0x1388, a chunk's length below
  static constexpr std::uint64_t kMostBytes = 80ULL * 1024 * 1024;
  const Body body_;
  const std::chrono::milliseconds pause_;
  const Stalling stalling_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;  // guards clients_, served_ and the wait of a dribbling answer
  std::condition_variable woken_;
  std::atomic<bool> stopping_ = false;
  std::vector<int> clients_;
  std::vector<std::thread> served_;
  std::atomic<std::uint64_t> body_bytes_sent_ = 0;
};

}  // namespace lumen::testing
