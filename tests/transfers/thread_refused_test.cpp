// When the system refuses a new thread, download_to and upload_paths still answer and the page
// hears of each transfer that never started. The refusal is real: a child process whose address
// space has no room left for another thread stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "src/commands/dispatcher.hpp"

namespace lumen {
namespace {

std::string everything_heard;

// Current size of the address space, from /proc.
rlim_t address_space_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
  }
  return 0;
}

void call(const AppHandle& app, const char* cmd, nlohmann::json args) {
  command_dispatch(Invocation{cmd, std::move(args), app, Responder([](bool ok, std::string text) {
                                everything_heard += (ok ? "reply " : "reject ") + text + "\n";
                              })});
}

[[noreturn]] void calls_without_room_for_threads() {
  AppHandle app(std::make_shared<AppCore>(
      [](const std::string&, const std::string& payload) { everything_heard += payload + "\n"; }, 1));
  everything_heard.reserve(4096);
  // Room for small allocations, none for an 8 MiB stack.
  const rlimit cap{address_space_bytes() + 2 * 1'048'576, RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
  call(app, "download_to", {{"token", "t"}, {"fileId", "f1"}, {"destPath", "/tmp/x/out.bin"}});
  call(app, "upload_paths", {{"token", "t"}, {"paths", {"/tmp/a.txt", "/tmp/b.txt"}}});
  std::fputs(everything_heard.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(ThreadRefusedTest, EachTransferThatCannotStartFailsWithIoAndTheCallsStillAnswer) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves address space of its own";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using ::testing::HasSubstr;
  EXPECT_EXIT(
      calls_without_room_for_threads(), ::testing::ExitedWithCode(0),
      ::testing::AllOf(
          HasSubstr(
              R"({"id":"dn:f1","name":"out.bin","kind":"download","done":0,"total":0,"state":"failed","error":"io"})"
              "\nreply null\n"),
          HasSubstr(
              R"({"id":"up:/tmp/a.txt","name":"a.txt","kind":"upload","done":0,"total":0,"state":"failed","error":"io"})"
              "\n"
              R"({"id":"up:/tmp/b.txt","name":"b.txt","kind":"upload","done":0,"total":0,"state":"failed","error":"io"})"
              "\nreply null\n")));
}

}  // namespace
}  // namespace lumen
