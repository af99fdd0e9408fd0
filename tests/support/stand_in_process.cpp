#include "support/stand_in_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumen::testing::detail {
namespace {

constexpr int first_line_timeout_ms = 60'000;

// Stops the child when the test binary exits normally; a crash ends it through PR_SET_PDEATHSIG.
struct ChildGuard {
  pid_t pid = -1;
  ~ChildGuard() {
    if (pid > 0) kill(pid, SIGTERM);
  }
};

ChildGuard& child_guard() {
  static ChildGuard guard;
  return guard;
}

// The temporary folder the binary was started with, read before any test can point TMPDIR at
// a folder of its own: the stand-in keeps its objects there for the whole run, so they must
// not vanish with the first test's temporary folder.
const std::string startup_tmpdir = [] {
  const char* tmpdir = std::getenv("TMPDIR");
  return std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
}();

// The child's environment: this process's, with TMPDIR as it was at start. Built before the
// fork, since only async-signal-safe calls may follow it.
std::vector<std::string> stand_in_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("TMPDIR=")) continue;
    env.emplace_back(*entry);
  }
  env.push_back("TMPDIR=" + startup_tmpdir);
  return env;
}

[[noreturn]] void exec_stand_in(const std::string& source_dir, int stdout_fd, char* const* envp) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  dup2(stdout_fd, STDOUT_FILENO);
  if (chdir(source_dir.c_str()) != 0) _exit(126);
  std::array<const char*, 7> argv{"node", "--import", "tsx", "testing/service/src/main.ts",
                                  "--port", "0", nullptr};
  execvpe(argv[0], const_cast<char* const*>(argv.data()), envp);
  _exit(127);
}

// PR_SET_PDEATHSIG fires when the forking thread ends, so the fork happens on a thread that
// lives exactly as long as the child: it forks, hands back the pid and then waits for the child.
pid_t fork_on_keeper_thread(const std::string& source_dir, int stdout_fd) {
  std::promise<pid_t> forked;
  auto pid_future = forked.get_future();
  std::thread([source_dir, stdout_fd, forked = std::move(forked)]() mutable {
    const std::vector<std::string> env = stand_in_environment();
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) exec_stand_in(source_dir, stdout_fd, envp.data());
    forked.set_value(pid);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }).detach();
  return pid_future.get();
}

std::expected<std::string, std::string> read_first_line(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, first_line_timeout_ms);
    if (polled == 0) return std::unexpected("the stand-in printed nothing within 60 s");
    if (polled < 0 && errno == EINTR) continue;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::unexpected("the stand-in exited before printing its addresses");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace

std::expected<std::string, std::string> start_stand_in(const std::string& source_dir) {
  std::array<int, 2> pipe_fds{};
  if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  // The child's end must survive exec: dup2 in the child clears O_CLOEXEC on the new descriptor.
  const pid_t pid = fork_on_keeper_thread(source_dir, pipe_fds[1]);
  close(pipe_fds[1]);
  if (pid < 0) {
    close(pipe_fds[0]);
    return std::unexpected(std::string("fork: ") + std::strerror(errno));
  }
  child_guard().pid = pid;
  auto line = read_first_line(pipe_fds[0]);
  // The read end stays open for the child's lifetime, so later output never meets a closed pipe.
  return line;
}

}  // namespace lumen::testing::detail
