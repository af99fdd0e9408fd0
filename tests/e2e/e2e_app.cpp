// The program as the end-to-end tests drive it: the real start-up and shell, with two more
// commands: one emits an event from a worker thread, as transfers and backups do; the other
// answers late from a worker thread, as the task commands do.
#include <chrono>
#include <thread>

#include "src/app/run.hpp"
#include "src/shell/json_text.hpp"

namespace {

void emit_from_worker(const lumen::Invocation& call, const nlohmann::json& args) {
  std::thread([app = call.app, event = args.value("event", std::string()),
               payload = nlohmann::ordered_json(args.value("payload", nlohmann::json()))] {
    (void)app.emit(event, payload);
  }).detach();
  call.responder.reply("null");
}

// Answers with `value` after `ms` milliseconds.
void slow_task(const lumen::Invocation& call, const nlohmann::json& args) {
  std::thread([responder = call.responder, delay = std::chrono::milliseconds(args.value("ms", 0)),
               value = args.value("value", nlohmann::json())] {
    std::this_thread::sleep_for(delay);
    responder.reply(lumen::compact_json(value));
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  lumen::ShellBuilder builder = lumen::make_shell_builder();
  auto dispatch = builder.invoke;
  builder.invoke = [dispatch](lumen::Invocation call) {
    if (call.cmd == "e2e_emit_from_worker") {
      emit_from_worker(call, std::get<nlohmann::json>(call.payload));
    } else if (call.cmd == "e2e_slow_task") {
      slow_task(call, std::get<nlohmann::json>(call.payload));
    } else {
      return dispatch(std::move(call));
    }
    return true;
  };
  lumen::run_with(argc, argv, std::move(builder));
  return 0;
}
