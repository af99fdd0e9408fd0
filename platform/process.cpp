/*
 * Starts child programs with posix_spawnp, with stdin always read from /dev/null. run_process
 * waits for the exit code and can capture standard output through a pipe. spawn_detached silences
 * all three streams and leaves reaping to a detached thread. SpawnPlan gathers the file actions
 * and the argv array for one spawn.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/io_error.hpp"

extern char** environ;

namespace lumen::platform {
namespace {

// posix_spawn's file actions and its argv array, released on every path.
class SpawnPlan {
 public:
  explicit SpawnPlan(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_init(&actions_);
    args_.reserve(argv.size() + 1);
    // These point into the caller's strings, so argv must outlive the plan; the const_cast only
    // fits posix_spawn's parameter type.
    for (const auto& arg : argv) args_.push_back(const_cast<char*>(arg.c_str()));
    args_.push_back(nullptr);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;
  ~SpawnPlan() { posix_spawn_file_actions_destroy(&actions_); }

  void stream_to_null(int fd, int flags) { posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0); }
  void stream_to_pipe(int fd, int pipe_write, int pipe_read) {
    posix_spawn_file_actions_adddup2(&actions_, pipe_write, fd);
    // In the child the write end is duplicated onto fd and both originals are closed, so the child
    // keeps only its standard stream.
    posix_spawn_file_actions_addclose(&actions_, pipe_read);
    posix_spawn_file_actions_addclose(&actions_, pipe_write);
  }

  std::expected<pid_t, std::string> start() {
    if (args_.size() < 2) return std::unexpected(io_error_text(EINVAL));
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args_[0], &actions_, nullptr, args_.data(), environ);
    if (error != 0) return std::unexpected(io_error_text(error));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_{};
  std::vector<char*> args_;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A death by signal maps to 128 plus the signal number, so SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string read_all(int fd) {
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return output;
    }
  }
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  SpawnPlan plan(argv);
  plan.stream_to_null(STDIN_FILENO, O_RDONLY);
  int pipe_fds[2] = {-1, -1};
  if (options.capture_output) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(last_io_error_text());
    plan.stream_to_pipe(STDOUT_FILENO, pipe_fds[1], pipe_fds[0]);
  } else {
    plan.stream_to_null(STDOUT_FILENO, O_WRONLY);
  }
  if (options.discard_errors) plan.stream_to_null(STDERR_FILENO, O_WRONLY);
  auto pid = plan.start();
  ProcessResult result;
  // The parent closes its write end before reading, or read would never see end of file. Output is
  // read to the end before waiting, so a child that fills the pipe cannot stall.
  if (options.capture_output) {
    ::close(pipe_fds[1]);
    if (pid) result.output = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
  }
  if (!pid) return std::unexpected(pid.error());
  result.exit_code = wait_for(*pid);
  return result;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  SpawnPlan plan(argv);
  plan.stream_to_null(STDIN_FILENO, O_RDONLY);
  plan.stream_to_null(STDOUT_FILENO, O_WRONLY);
  plan.stream_to_null(STDERR_FILENO, O_WRONLY);
  auto pid = plan.start();
  if (!pid) return std::unexpected(pid.error());
  // The thread reaps the child so it does not linger as a zombie; the pid is captured by value.
  std::thread([child = *pid] { wait_for(child); }).detach();
  return {};
}

}  // namespace lumen::platform
