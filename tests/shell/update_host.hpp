#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/gzip.hpp"
#include "core/loopback_server.hpp"

namespace lumen::testing {

// An update host on 127.0.0.1 for tests: answers each path with the raw reply set for it (404
// for others). A reply may announce more bytes than it sends, as a cut connection does.
class UpdateHost {
 public:
  std::string url(const std::string& path) const { return server_.origin() + path; }

  void serve_body(const std::string& path, const std::string& body, int status = 200) {
    set_raw(path, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
  }
  // Sends the body compressed, announcing the compressed length as a compressing host does.
  void serve_gzipped(const std::string& path, const std::string& body) {
    const std::string compressed = gzip(body);
    set_raw(path, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(compressed.size()) +
                      "\r\nConnection: close\r\n\r\n" + compressed);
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
  std::string reply_for(const std::string& request) {
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
    std::lock_guard lock(mutex_);
    const auto found = replies_.find(path);
    return found != replies_.end() ? found->second
                                   : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }

  std::mutex mutex_;  // guards replies_
  std::map<std::string, std::string> replies_;
  LoopbackServer server_{LoopbackServer::Answer([this](const std::string& request) { return reply_for(request); })};
};

}  // namespace lumen::testing
