#include "e2e/compiled_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "config/csp.hpp"
#include "core/api_base.hpp"

namespace lumen::e2e {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "compiled-in stand-in: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// The port of an http://127.0.0.1:PORT address; 0 when it names none, so the stand-in picks one.
int port_of(const std::string& address) {
  static const std::regex loopback(R"(^http://127\.0\.0\.1:([0-9]+)(/.*)?$)");
  std::smatch match;
  return std::regex_match(address, match, loopback) ? std::stoi(match[1]) : 0;
}

// Held until the process ends, and released by the kernel however it ends. The demo takes the
// same lock, so a test never finds its ports taken by the demo's stand-in or the other way round.
void lock_ports(int api_port) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumen-stand-in-" +
                           std::to_string(api_port) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot open " + path);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > until) fail(path + " stayed locked for five minutes (is the demo running?)");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Stops the stand-in and waits for it, so its ports are free before the lock goes.
struct StandIn {
  pid_t pid = -1;
  ~StandIn() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
};

StandIn stand_in;

// Starts the stand-in on the given ports and returns the first line it prints, which comes only
// once both ports listen. A port another socket holds ends it before that line: then it has been
// waited for and nothing is returned.
std::optional<std::string> start(int api_port, int object_port) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(out[1], STDOUT_FILENO);
    if (::chdir(LUMEN_SOURCE_DIR) != 0) ::_exit(126);
    const std::string api = std::to_string(api_port);
    const std::string objects = std::to_string(object_port);
    ::execlp("node", "node", "--import", "tsx", "testing/service/src/main.ts", "--port", api.c_str(), "--object-port",
             objects.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  stand_in.pid = pid;
  std::string line;
  char c = 0;
  for (;;) {
    pollfd ready{out[0], POLLIN, 0};
    if (::poll(&ready, 1, 60'000) == 0) fail("the stand-in printed nothing within 60 s");
    const ssize_t got = ::read(out[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(out[0]);
      ::waitpid(pid, nullptr, 0);
      stand_in.pid = -1;
      return std::nullopt;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  // The read end stays open while the stand-in runs, so its later output never meets a closed pipe.
  return line;
}

// The fixed ports lie inside the kernel's range for outgoing connections, so with many tests at work
// one of them is now and then the local end of another program's connection, or of one in
// TIME_WAIT for a minute after it closed. The lock keeps other stand-ins off them; this waits out
// such a connection.
std::string start_when_free(int api_port, int object_port) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    if (auto line = start(api_port, object_port)) return *line;
    if (std::chrono::steady_clock::now() > until)
      fail("the stand-in kept ending at start for three minutes (is port " + std::to_string(api_port) + " or " +
           std::to_string(object_port) + " in use?)");
    std::fprintf(stderr, "compiled-in stand-in: it ended at start (a port in use?); trying again in a second\n");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace

const testing::ServiceInfo& compiled_in_service() {
  static const bool started = [] {
    const int api_port = port_of(default_api_base());
    if (api_port == 0) fail("the API base " + default_api_base() + " names no fixed loopback port");
    lock_ports(api_port);
    const auto line = nlohmann::json::parse(start_when_free(api_port, port_of(config::object_storage_source())),
                                            nullptr, false);
    if (line.is_discarded() || !line.contains("apiBase")) fail("unexpected first line from the stand-in");
    ::setenv("LUMEN_TEST_SERVICE_BASE", line["apiBase"].get<std::string>().c_str(), 1);
    return true;
  }();
  (void)started;
  return testing::test_service();
}

}  // namespace lumen::e2e
