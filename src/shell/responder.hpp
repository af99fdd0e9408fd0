#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lumen {

// The reply handle of one call: it answers exactly once, from any thread. Copies share the
// answer; every answer after the first is dropped.
class Responder {
 public:
  // Receives the outcome: ok with the reply's JSON text, or not ok with the rejection's JSON value.
  using Sink = std::function<void(bool ok, std::string json)>;

  explicit Responder(Sink sink);

  // Answers with a JSON text. Returns false when the call was answered already.
  bool reply(std::string json_text) const;
  // Rejects with a plain text, which reaches the page as that string.
  bool reject(std::string_view text) const;

  bool answered() const;

 private:
  struct Shared {
    std::atomic<bool> answered{false};
    Sink sink;
  };
  bool answer(bool ok, std::string json) const;

  std::shared_ptr<Shared> shared_;
};

}  // namespace lumen
