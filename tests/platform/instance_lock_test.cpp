/*
 * Tests claim_instance_lock, which returns either an InstanceLock when the lock file is free or a
 * RunningInstance naming the holder's pid. Locks belong to processes, so OtherInstance forks a
 * child that claims the lock, sends a one-byte answer through a pipe and then sleeps until killed.
 * The parent blocks on that byte before it goes on, which makes sure the child's claim comes
 * first.
 */
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace lumen::platform {
namespace {

namespace fs = std::filesystem;

// Locks belong to processes, so the other instance is a child that holds the lock until killed.
class OtherInstance {
 public:
  explicit OtherInstance(const fs::path& lock_file) {
    int ready[2];
    // If the pipe cannot be made, no child is forked and held() stays false, which fails the
    // test's ASSERT.
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    // In the child, pause() keeps the process, and so its lock, alive until SIGKILL. _exit is
    // never reached in practice, but it would skip the forked copy's exit handlers.
    if (pid_ == 0) {
      const auto claim = claim_instance_lock(lock_file);
      const bool held = claim && std::holds_alternative<InstanceLock>(*claim);
      const char answer = held ? 'y' : 'n';
      (void)::write(ready[1], &answer, 1);
      ::pause();
      ::_exit(0);
    }
    char answer = 0;
    ::close(ready[1]);
    // The parent closes its write end first, so read returns 0 instead of blocking if the child
    // dies without answering.
    held_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
  }
  ~OtherInstance() { end(); }

  // Kills the child and reaps it with waitpid, so its lock is gone before end returns. Setting
  // pid_ to -1 makes later calls, the destructor's included, do nothing.
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid() const { return pid_; }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the pid keeps concurrent runs of this binary from sharing lock
    // files.
    folder_ = fs::temp_directory_path() / ("lumen-instance-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(InstanceLockTest, SecondClaimNamesTheHolderUntilItDies) {
  const auto lock_file = folder_ / "instance.lock";
  OtherInstance first(lock_file);
  ASSERT_TRUE(first.held());

  const auto second = claim_instance_lock(lock_file);
  ASSERT_TRUE(second.has_value()) << second.error();
  const auto* running = std::get_if<RunningInstance>(&*second);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->pid, first.pid());

  // The dead holder leaves its file behind, with whatever it held; that blocks nothing.
  first.end();
  // A leftover file holding a pid must not block the next claim, so the lock depends on a live
  // holder, not on the file's existence or content.
  std::ofstream(lock_file) << "12345\n";
  const auto after = claim_instance_lock(lock_file);
  ASSERT_TRUE(after.has_value()) << after.error();
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*after));
}

TEST_F(InstanceLockTest, EachLockFileHasItsOwnInstance) {
  OtherInstance other_user(folder_ / "a.lock");
  ASSERT_TRUE(other_user.held());
  const auto claim = claim_instance_lock(folder_ / "b.lock");
  ASSERT_TRUE(claim.has_value()) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(*claim));
}

TEST_F(InstanceLockTest, UnreachableLockFileIsAnError) {
  // A lock file whose folder does not exist is an error, not a RunningInstance.
  EXPECT_FALSE(claim_instance_lock(folder_ / "missing" / "instance.lock").has_value());
}

}  // namespace
}  // namespace lumen::platform
