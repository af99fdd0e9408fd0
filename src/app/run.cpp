/*
 * Starts the program. run_with requires every argument to be valid UTF-8 and lets a self-test flag
 * end the process through the chosen test. Otherwise it hands the start to a running instance when
 * handed_over_to_running_instance says so, then wraps the setup hook with
 * showing_window_on_request. It then builds the application context on a thread with a large stack
 * and runs the GTK shell with the builder, context and arguments. make_shell_builder supplies the
 * default builder, and a failure at any stage ends the process through fatal_exit.
 */
#include "src/app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "config/embedded_assets.hpp"
#include "src/app/selftest.hpp"
#include "src/app/setup.hpp"
#include "src/app/shutdown.hpp"
#include "src/app/single_instance.hpp"
#include "src/commands/dispatcher.hpp"
#include "src/host/args.hpp"
#include "src/shell/fatal.hpp"
#include "src/shell/gtk/run_app.hpp"

namespace lumen {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Checks a NUL-terminated argument without measuring it first. A sequence cut short by the
// terminator fails the continuation test, since 0 is not a 10xxxxxx byte, so the loop never reads
// past the end.
bool is_valid_utf8(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  while (*bytes != 0) {
    const unsigned char lead = *bytes;
    int continuation = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++bytes;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      continuation = 1;
      code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      continuation = 2;
      code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      continuation = 3;
      code = lead & 0x07u;
    } else {
      return false;
    }
    ++bytes;
    for (int i = 0; i < continuation; ++i, ++bytes) {
      if ((*bytes & 0xC0) != 0x80) return false;
      code = (code << 6) | (*bytes & 0x3Fu);
    }
    // Indexed by continuation count, this gives the smallest code point each length may encode;
    // anything lower is an overlong form.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[continuation] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  }
  return true;
}

struct ContextBuild {
  std::optional<config::AppContext> context;
  bool failed = false;
};

// Runs on the helper thread. Any exception becomes the failed flag, because an exception leaving a
// thread's start routine would terminate the process without a message.
void* build_context(void* data) {
  auto* build = static_cast<ContextBuild*>(data);
  try {
    build->context = config::build_app_context(config::embedded_asset_set());
  } catch (...) {
    build->failed = true;
  }
  return nullptr;
}

bool dispatch_host_command(Invocation call) { return command_dispatch(std::move(call)); }

}  // namespace

std::optional<SelfTestRequest> self_test_request(const std::vector<std::string>& args) {
  using Kind = SelfTestRequest::Kind;
  // For example, "prog --selftest-mount A B" picks mount with both texts; if B is missing, no
  // check matches and the normal start follows.
  if (args.size() >= 4 && args[1] == "--selftest-mount") return SelfTestRequest{Kind::mount, {args[2], args[3]}};
  if (args.size() >= 3 && args[1] == "--selftest-vfs") return SelfTestRequest{Kind::vfs, {args[2]}};
  if (args.size() >= 2 && args[1] == "--selftest-cache") return SelfTestRequest{Kind::cache, {}};
  return std::nullopt;
}

std::expected<std::vector<std::string>, std::string> read_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    if (!is_valid_utf8(argv[i])) {
      return std::unexpected("command-line argument " + std::to_string(i) + " is not valid Unicode text");
    }
    args.emplace_back(argv[i]);
  }
  return args;
}

ShellBuilder make_shell_builder() {
  ShellBuilder builder;
  builder.plugin({PluginKind::dialog, {}})
      .plugin({PluginKind::notification, {}})
      .plugin({PluginKind::updater, {}})
      .plugin({PluginKind::process, {}})
      .plugin({PluginKind::autostart, {"--autostart-hidden"}})
      .on_setup(setup_app)
      .on_window_event(on_main_window_event)
      .on_exit(unmount_all_drives)
      .invoke_handler(dispatch_host_command);
  builder.unknown_command_text = [](std::string_view cmd) { return command_not_found_text(cmd); };
  builder.invalid_args_text = invalid_args_text;
  return builder;
}

config::AppContext build_context_on_large_stack() {
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  // The build runs on another thread only to get the larger stack. Joining before reading build
  // ensures the result is complete when it is read.
  const int error = pthread_create(&thread, &attributes, build_context, &build);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fatal_exit(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error) + " (os error " +
               std::to_string(error) + ")");
  }
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (build.failed || !build.context) fatal_exit("building the generated application context panicked");
  return std::move(*build.context);
}

void run(int argc, char** argv) { run_with(argc, argv, make_shell_builder()); }

void run_with(int argc, char** argv, ShellBuilder builder) {
  auto args = read_arguments(argc, argv);
  if (!args) fatal_exit(args.error());
  if (auto request = self_test_request(*args)) {
    // No break is needed: each self-test is declared noreturn and ends the process itself.
    switch (request->kind) {
      case SelfTestRequest::Kind::mount:
        selftest_mount(request->args[0], request->args[1]);
      case SelfTestRequest::Kind::vfs:
        selftest_vfs(request->args[0]);
      case SelfTestRequest::Kind::cache:
        selftest_cache();
    }
  }
  // The handover comes before the context build, so a second start exits without paying for it.
  if (handed_over_to_running_instance(*args)) end_process(0);
  builder.setup = showing_window_on_request(std::move(builder.setup));
  auto context = build_context_on_large_stack();
  auto outcome = gtk::run_app(std::move(builder), std::move(context), std::move(*args));
  if (!outcome) fatal_exit("error while running Lumenhold Drive: " + outcome.error());
}

}  // namespace lumen
