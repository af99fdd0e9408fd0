// The program as the end-to-end tests drive it: the real start-up and shell, with one more
// command that emits an event from a worker thread, as transfers and backups do.
#include <thread>

#include "src/app/run.hpp"
#include "src/shell/json_text.hpp"

int main(int argc, char** argv) {
  lumen::ShellBuilder builder = lumen::make_shell_builder();
  auto dispatch = builder.invoke;
  builder.invoke = [dispatch](lumen::Invocation call) {
    if (call.cmd != "e2e_emit_from_worker") return dispatch(std::move(call));
    const auto& args = std::get<nlohmann::json>(call.payload);
    std::thread([app = call.app, event = args.value("event", std::string()),
                 payload = nlohmann::ordered_json(args.value("payload", nlohmann::json()))] {
      (void)app.emit(event, payload);
    }).detach();
    call.responder.reply("null");
    return true;
  };
  lumen::run_with(argc, argv, std::move(builder));
  return 0;
}
