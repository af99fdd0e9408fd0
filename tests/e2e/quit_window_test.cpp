// Ending the program where no tray host is there (Debian's default desktop): a close ends it,
// and Ctrl+Q or SIGTERM with the cloud drive mounted leave no mount behind, send what was still
// open for writing, and free the drive's letter for the next start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>

#include "core/api_base.hpp"
#include "core/api_call.hpp"
#include "drivehost/fuse_fixture.hpp"
#include "e2e/sign_in_steps.hpp"
#include "src/drivehost/mount_point.hpp"
#include "support/eventually.hpp"
#include "support/service.hpp"

namespace lumen::e2e {
namespace {

const nlohmann::json kOfferedAgain = {{"ok", true}, {"value", true}};

// The sizes of the files of this name at the top of the account's Drive.
std::vector<std::uint64_t> cloud_sizes(const std::string& token, const std::string& name) {
  std::vector<std::uint64_t> sizes;
  auto client = make_http_client();
  if (!client) return sizes;
  const auto body = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), "/storage/browse", bearer_value(token)));
  if (!body) return sizes;
  const auto listing = nlohmann::json::parse(*body);
  for (const auto& file : listing.at("files")) {
    if (file.at("name") == name) sizes.push_back(file.at("size").get<std::uint64_t>());
  }
  return sizes;
}

bool mounted_below(const std::filesystem::path& folder) {
  const auto points = drivehost::current_mount_points();
  return std::any_of(points.begin(), points.end(), [&](const std::filesystem::path& point) {
    return point.string().starts_with(folder.string());
  });
}

using QuitWithoutTrayHost = SignInWindow;

TEST_F(QuitWithoutTrayHost, ClosingTheWindowEndsTheProgram) {
  ASSERT_GT(program_pid(), 0);
  run(R"(window.__lumen.invoke("plugin:window|close", {label: "main"}))");
  EXPECT_TRUE(program_ended());
}

TEST_F(QuitWithoutTrayHost, QuitKeyAndSigtermUnmountTheCloudDriveWithItsLastWriteAndFreeTheLetter) {
  LUMEN_SKIP_WITHOUT_FUSE();
  const auto account = testing::create_account();
  const auto drives = home_ / "Lumenhold Drives";
  for (const std::string way : {"SIGTERM", "Ctrl+Q"}) {
    SCOPED_TRACE(way);
    const auto mounted = run("window.__lumen.invoke(\"mount_vfs\", {token: " + nlohmann::json(account.token).dump() +
                             ", letter: \"M\"})");
    ASSERT_EQ(mounted, (nlohmann::json{{"ok", true}, {"value", nullptr}}));
    ASSERT_TRUE(mounted_below(drives / "M"));

    // A file still open for writing when the program ends: only the unmount's write-back sends it.
    const std::string name = "open at " + way + ".txt";
    const std::string content = "written before " + way + "\n";
    const int fd = ::open((drives / "M" / name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));

    const pid_t program = program_pid();
    ASSERT_GT(program, 0);
    if (way == "SIGTERM") {
      ::kill(program, SIGTERM);
    } else {
      EXPECT_TRUE(press_with_control('q'));
    }
    ASSERT_TRUE(program_ended(30000));
    ::close(fd);

    EXPECT_FALSE(mounted_below(drives));
    EXPECT_FALSE(std::filesystem::exists(drives / "M"));
    EXPECT_EQ(cloud_sizes(account.token, name), std::vector<std::uint64_t>{content.size()});

    driver_.reset();
    start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run(R"(window.__lumen.invoke("free_drive_letters").then((letters) => letters.includes("M")))"),
              kOfferedAgain);
  }
}

// A mount reads the whole change feed before it mounts, which a slow service can stretch to
// minutes: the end does not wait for it, and leaves no mount behind.
TEST_F(QuitWithoutTrayHost, SigtermWhileAMountReadsTheFeedEndsAtOnceWithNothingMounted) {
  LUMEN_SKIP_WITHOUT_FUSE();
  const auto account = testing::create_account();
  testing::add_fault({{"path", "/api/storage/changes"}, {"delayMs", 20000}, {"times", 1}, {"token", account.token}});
  const auto started = run("(window.__lumen.invoke(\"mount_vfs\", {token: " + nlohmann::json(account.token).dump() +
                           ", letter: \"M\"}), true)");
  ASSERT_EQ(started, (nlohmann::json{{"ok", true}, {"value", true}}));
  ASSERT_TRUE(testing::eventually([&] {
    const auto log = testing::request_log({.token = account.token, .origin = "api"});
    return std::any_of(log.begin(), log.end(), [](const auto& request) { return request.path.starts_with("/api/storage/changes"); });
  }));
  const pid_t program = program_pid();
  ASSERT_GT(program, 0);
  ::kill(program, SIGTERM);
  EXPECT_TRUE(program_ended(5000));
  EXPECT_FALSE(mounted_below(home_ / "Lumenhold Drives"));
  testing::clear_faults(account.token);
}

}  // namespace
}  // namespace lumen::e2e
