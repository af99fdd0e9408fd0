#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lumen::testing {

// An update host on 127.0.0.1 for tests: answers each path with the raw reply set for it (404
// for others). A reply may announce more bytes than it sends, as a cut connection does.
class UpdateHost {
 public:
  UpdateHost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;
  ~UpdateHost() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void serve_body(const std::string& path, const std::string& body, int status = 200) {
    set_raw(path, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
  }
  // Announces the whole body but closes the connection after `sent` bytes of it.
  void serve_cut(const std::string& path, const std::string& body, std::size_t sent) {
    set_raw(path, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body.substr(0, sent));
  }
  void set_raw(const std::string& path, std::string raw) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(raw);
  }

 private:
  void serve() {
    for (;;) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      const auto first_space = request.find(' ');
      const auto second_space = request.find(' ', first_space + 1);
      const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
      std::string reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      {
        std::lock_guard lock(mutex_);
        if (const auto found = replies_.find(path); found != replies_.end()) reply = found->second;
      }
      std::string_view rest = reply;
      while (!rest.empty()) {
        const ssize_t sent = write(client, rest.data(), rest.size());
        if (sent <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
      close(client);
    }
  }

  std::mutex mutex_;  // guards replies_
  std::map<std::string, std::string> replies_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
};

}  // namespace lumen::testing
