/*
 * Both reply and reject go through answer, and the shared answered flag decides which caller gets
 * to invoke the sink.
 */
#include "src/shell/responder.hpp"

#include "src/shell/json_text.hpp"

namespace lumen {

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

bool Responder::reply(std::string json_text) const { return answer(true, std::move(json_text)); }

bool Responder::reject(std::string_view text) const { return answer(false, compact_json(nlohmann::ordered_json(text))); }

bool Responder::answered() const { return shared_->answered.load(); }

bool Responder::answer(bool ok, std::string json) const {
  // exchange lets exactly one of several racing callers see false and deliver; every later caller
  // returns false without touching the sink.
  if (shared_->answered.exchange(true)) return false;
  if (shared_->sink) shared_->sink(ok, std::move(json));
  return true;
}

}  // namespace lumen
