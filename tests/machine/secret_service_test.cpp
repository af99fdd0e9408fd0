// The credential store against a real Secret Service: a fresh gnome-keyring on a private D-Bus
// session, so the real user's keyring is never touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/host_env.hpp"
#include "src/machine/credentials.hpp"
#include "src/machine/settings.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace lumen {
namespace {

using testing::TempHome;

// Starts gnome-keyring's secret service on this session bus with a new login keyring, unlocked
// by a password given on its standard input. Returns whether the daemon came up.
bool start_keyring() {
  int input[2];
  if (::pipe(input) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"gnome-keyring-daemon", "--daemonize", "--unlock", "--components=secrets"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  if (spawned != 0) {
    ::close(input[1]);
    return false;
  }
  constexpr std::string_view kPassword = "test-only";
  (void)::write(input[1], kPassword.data(), kPassword.size());
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool secret_service_on_bus() {
  const auto reply = platform::run_process({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                            "string:org.freedesktop.secrets"},
                                           {.capture_output = true, .discard_errors = true});
  return reply && reply->output.find("boolean true") != std::string::npos;
}

// The test runs twice: first outside any session, where it makes a temporary home and starts
// itself again under dbus-run-session, so the private bus and every service it starts see only
// that home; then inside, where it talks to a fresh gnome-keyring.
class SecretServiceTest : public ::testing::Test {
 protected:
  static bool inside_private_session() { return std::getenv("LUMEN_PRIVATE_SESSION") != nullptr; }

  static void run_inside_private_session() {
    TempHome home;
    const auto runtime = home.root() / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    home.env().set("XDG_RUNTIME_DIR", runtime.string());
    home.env().set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    home.env().set("LUMEN_PRIVATE_SESSION", "1");
    const std::string filter = std::string("--gtest_filter=") + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
                               "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const auto run = platform::run_process({"dbus-run-session", "--", std::filesystem::read_symlink("/proc/self/exe").string(), filter}, {.capture_output = true});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->output;
    EXPECT_NE(run->output.find("[  PASSED  ] 1 test."), std::string::npos) << run->output;
  }

  static void start_private_keyring() {
    ASSERT_TRUE(start_keyring());
    ASSERT_TRUE(testing::eventually(secret_service_on_bus));
    use_credential_store(platform::secret_service_store());
  }

  ~SecretServiceTest() override { use_credential_store(nullptr); }
};

TEST_F(SecretServiceTest, TokenLifecycleAndNamedSecrets) {
  if (!inside_private_session()) return run_inside_private_session();
  start_private_keyring();
  TokenState state;
  EXPECT_EQ(token_get(state).value(), std::optional<std::string>());
  const std::string token = "tok-\u00e9-\U0001F600";
  const auto set = token_set(state, token);
  ASSERT_TRUE(set.has_value()) << set.error();
  // Another client of the same store finds the entry by service and user.
  EXPECT_EQ(platform::secret_service_store()->read("Lumenhold Drive", "auth-token"), token);
  EXPECT_EQ(token_get(state).value(), std::optional<std::string>(token));
  ASSERT_TRUE(secret_set("alpha", "one").has_value());
  ASSERT_TRUE(secret_set("beta", "two").has_value());
  EXPECT_EQ(secret_get("alpha").value(), std::optional<std::string>("one"));
  EXPECT_EQ(secret_get("beta").value(), std::optional<std::string>("two"));
  EXPECT_TRUE(secret_clear("alpha").has_value());
  EXPECT_EQ(secret_get("alpha").value(), std::optional<std::string>());
  EXPECT_TRUE(token_clear(state).has_value());
  EXPECT_EQ(token_get(state).value(), std::optional<std::string>());
  EXPECT_EQ(secret_get("beta").value(), std::optional<std::string>("two"));
  EXPECT_TRUE(token_clear(state).has_value());
}

}  // namespace
}  // namespace lumen
