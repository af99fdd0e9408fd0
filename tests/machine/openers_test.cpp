#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>

#include "support/host_env.hpp"
#include "src/machine/openers.hpp"

namespace lumen {
namespace {

using testing::eventually;
using testing::read_file;
using testing::write_file;

// GIO reads HOME and the XDG folders once per process, so this binary points them at one
// temporary home before the first test, with a stub application as the default for web links,
// folders and text files. The stub appends each address it is given to opened.log.
class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    env_.set("HOME", (root() / "home").string());
    env_.set("XDG_CONFIG_HOME", (root() / "config").string());
    env_.set("XDG_DATA_HOME", (root() / "data").string());
    env_.set("TMPDIR", root().string());
    env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root() / "no-bus").string());
    std::filesystem::create_directories(root() / "home");
    write_file(stub(), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + log().string() + "\"\n");
    std::filesystem::permissions(stub(), std::filesystem::perms::owner_all);
    write_file(root() / "data" / "applications" / "lumen-stub.desktop",
               "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + stub().string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;inode/directory;text/plain;\n");
    write_file(root() / "config" / "mimeapps.list",
               "[Default Applications]\nx-scheme-handler/http=lumen-stub.desktop\n"
               "x-scheme-handler/https=lumen-stub.desktop\ninode/directory=lumen-stub.desktop\n"
               "text/plain=lumen-stub.desktop\n");
  }

  static const std::filesystem::path& root() {
    static const testing::TempDir dir;
    return dir.path();
  }
  static std::filesystem::path stub() { return root() / "bin" / "stub-open"; }
  static std::filesystem::path log() { return root() / "opened.log"; }

 private:
  testing::ScopedEnv env_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

std::filesystem::path home() { return DesktopEnvironment::root() / "home"; }

// The addresses the stub was given, waiting a little for the one expected.
std::string opened_after(std::size_t lines) {
  eventually([&] {
    const std::string text = read_file(DesktopEnvironment::log());
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
  });
  return read_file(DesktopEnvironment::log());
}

class OpenersTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(DesktopEnvironment::log()); }
};

TEST_F(OpenersTest, OpenUrlSchemeTable) {
  for (const std::string refused : {"mailto:a@b.c", "ftp://host/x", "HTTPS://host/x", "Http://host", "", " https://x",
                                    "javascript:alert(1)", "file:///etc/passwd"}) {
    EXPECT_EQ(open_url(refused).error(), "invalid url") << refused;
  }
  ASSERT_TRUE(open_url("https://example.test/a?b=c d").has_value());
  ASSERT_TRUE(open_url("http://example.test/").has_value());
  // The two launches run side by side, so their lines may come in either order.
  const std::string opened = opened_after(2);
  EXPECT_NE(opened.find("https://example.test/a?b=c d\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("http://example.test/\n"), std::string::npos) << opened;
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2) << opened;
}

TEST_F(OpenersTest, OpenPathAndRevealHandTheFolderToTheDesktop) {
  const auto folder = home() / "with blanks";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(open_path(folder.string()).has_value());
  // No file manager answers on D-Bus here, so reveal opens the folder that holds the item,
  // also when the item does not exist.
  ASSERT_TRUE(reveal((folder / "missing file.txt").string()).has_value());
  // The desktop hands a local file to the application as its path.
  const std::string path = folder.string();
  EXPECT_EQ(opened_after(2), path + "\n" + path + "\n");
}

TEST_F(OpenersTest, ADriveNameOpensTheLettersFolder) {
  const auto drive = home() / "Lumenhold Drives" / "E";
  std::filesystem::create_directories(drive / "sub dir");
  ASSERT_TRUE(open_path("E:").has_value());
  ASSERT_TRUE(open_path("e:\\sub dir").has_value());
  const std::string opened = opened_after(2);
  // The two launches run side by side, so their lines may come in either order.
  EXPECT_NE(opened.find(drive.string() + "\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find((drive / "sub dir").string() + "\n"), std::string::npos) << opened;
  // A step out of the letter's folder, or out of any folder named, is no path to show.
  for (const std::string& aside : std::vector<std::string>{"E:\\..\\..", "e:\\sub dir\\..\\..\\x", "E:/./sub dir", (drive / ".." / "E").string()}) {
    EXPECT_FALSE(reveal(aside).has_value()) << aside;
    EXPECT_FALSE(open_path(aside).has_value()) << aside;
  }
}

TEST_F(OpenersTest, OpenPathOfAMissingFileFails) {
  const auto opened = open_path((home() / "nowhere.txt").string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_FALSE(opened.error().empty());
}

TEST(AppBuildTest, NamesThisBuild) { EXPECT_EQ(app_build(), "v1.1.7 \u00b7 993377e (2026-11-16)"); }

}  // namespace
}  // namespace lumen
