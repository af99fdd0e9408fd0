#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "src/host/args.hpp"
#include "src/host/command_result.hpp"
#include "src/host/reply.hpp"
#include "src/shell/invocation.hpp"

// The two ways a command runs: inside the dispatch, or as a task whose blocking work goes to
// the blocking pool. Both decode the inputs first and reject at the first that fails.

namespace lumen {

// Decodes the inputs in order and stops at the first failure, so later inputs are not even
// looked up.
template <class... In>
std::expected<std::tuple<typename In::type...>, std::string> decode_inputs(const Invocation& call) {
  std::tuple<std::optional<typename In::type>...> slots;
  std::string failure;
  bool ok = true;
  auto take = [&]<class Input>(std::optional<typename Input::type>& slot) {
    if (!ok) return;
    auto decoded = Input::decode(call);
    if (!decoded) {
      failure = std::move(decoded.error());
      ok = false;
      return;
    }
    slot.emplace(std::move(*decoded));
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (take.template operator()<In>(std::get<I>(slots)), ...);
  }(std::index_sequence_for<In...>{});
  if (!ok) return std::unexpected(std::move(failure));
  return std::apply([](auto&... slot) { return std::tuple<typename In::type...>(std::move(*slot)...); }, slots);
}

template <class T>
void answer(const Responder& responder, const CommandResult<T>& result) {
  if (result) {
    responder.reply(reply_text(*result));
  } else {
    responder.reject(result.error());
  }
}

template <auto Body, class... In>
void run_in_dispatch(Invocation& call) {
  auto inputs = decode_inputs<In...>(call);
  if (!inputs) {
    call.responder.reject(inputs.error());
    return;
  }
  answer(call.responder, std::apply(Body, std::move(*inputs)));
}

template <auto Body, class... In>
void run_as_task(Invocation& call) {
  AppHandle app = call.app;
  app.runtime().spawn([call = std::move(call)]() mutable {
    auto inputs = decode_inputs<In...>(call);
    if (!inputs) {
      call.responder.reject(inputs.error());
      return;
    }
    using Result = decltype(std::apply(Body, std::move(*inputs)));
    call.app.runtime().spawn_blocking<Result>(
        [inputs = std::move(*inputs)]() mutable { return std::apply(Body, std::move(inputs)); },
        [responder = call.responder](std::expected<Result, std::string> outcome) {
          if (outcome) {
            answer(responder, *outcome);
          } else {
            responder.reject(outcome.error());
          }
        });
  });
}

}  // namespace lumen
