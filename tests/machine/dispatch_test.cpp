/*
 * Calls every host command of this area through command_dispatch, with JSON payloads keyed as the
 * page sends them, inside a temporary home. An in-memory credential store and a TokenState replace
 * the real ones. call() turns each Responder callback into a future with a ten-second bound. The
 * cases run in table order and depend on it: values are set before they are read, a drive is
 * mounted before it is unmounted, and the ping's install-id is awaited before the home is removed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/host_env.hpp"
#include "src/host/states.hpp"
#include "src/machine/credentials.hpp"
#include "src/commands/dispatcher.hpp"

namespace lumen {
namespace {

using testing::TempHome;
using testing::write_file;

struct Outcome {
  bool ok = false;
  std::string json;
};

// Every host command of this area, called through the dispatcher with the table's keys.
class HostDispatchTest : public ::testing::Test {
 protected:
  HostDispatchTest() {
    // The memory store stays installed for the fixture's lifetime and is reset to nullptr in the
    // destructor.
    use_credential_store(store_);
    // The token commands read their state from the app handle, so it must be managed before any
    // call.
    app_.manage(std::make_shared<TokenState>());
    // No session bus: reveal falls back to the folder opener, which finds nothing to start.
    home_.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.root() / "no-bus").string());
  }
  ~HostDispatchTest() override { use_credential_store(nullptr); }

  // The promise is shared with the responder, so it stays alive however long the responder copy is
  // kept.
  Outcome call(const std::string& cmd, const char* payload) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    Responder responder([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    // A false return means no handler took the command name.
    EXPECT_TRUE(command_dispatch(Invocation{cmd, nlohmann::json::parse(payload), app_, responder})) << cmd;
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << cmd;
    return answer.get();
  }

  TempHome home_;
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  AppHandle app_{std::make_shared<AppCore>(EventSink{}, 1)};
};

struct Expect {
  const char* cmd;
  const char* payload;
  bool ok;
  const char* json;  // the reply or rejection; empty: only checked to be neither an argument error nor a stub
};

TEST_F(HostDispatchTest, EveryCommandIsReachableWithItsKeys) {
  const auto bin = home_.root() / "bin";
  // PATH is replaced with this folder alone, so scan_documents finds a scanner tool that exits
  // with status 2, and the expected answer is an empty list.
  write_file(bin / "scanimage", "#!/bin/sh\nexit 2\n");
  // owner_all includes the execute bit, without which the script could not be run.
  std::filesystem::permissions(bin / "scanimage", std::filesystem::perms::owner_all);
  home_.env().set("PATH", bin.string());
  std::filesystem::create_directories(home_.root() / "target");
  // The commands that remove act only inside a sync folder: here an account's, beside the plain one.
  const auto sync_folder = home_.home() / "Lumenhold Drive (dave)";
  write_file(sync_folder / "trash-me", "x");
  const std::string target = (home_.root() / "target").string();
  // The mount takes a lowercase "e", while the unmount in the table passes "E:", so both forms are
  // accepted.
  const std::string mount = R"({"letter":"e","path":")" + target + R"("})";
  const std::string trash = R"({"path":")" + (sync_folder / "trash-me").string() + R"("})";
  const std::string remove = R"({"path":")" + (sync_folder / "nonexistent-lumen-file").string() + R"("})";
  const std::string scan = R"({"path":")" + target + R"("})";
  std::filesystem::create_directories(sync_folder / "empty");
  // remove_empty_folder gets the sync folder as root beside the empty folder it removes.
  const std::string remove_empty = R"({"path":")" + (sync_folder / "empty").string() + R"(","root":")" + sync_folder.string() + R"("})";
  std::filesystem::create_directories(sync_folder / "renamed in the cloud");
  const std::string move_folder = R"({"root":")" + sync_folder.string() + R"(","from":")" +
                                  (sync_folder / "renamed in the cloud").string() + R"(","to":")" +
                                  (sync_folder / "its new name").string() + R"("})";

  // When a json field is empty, the case only checks for no argument error and no stub; "EF" is
  // two letters and is refused, and E appears among the free letters again after the unmount.
  const std::vector<Expect> cases = {
      {"config_set", R"({"data":"{\"a\":\"b\"}"})", true, "null"},
      {"config_get", "{}", true, R"("{\"a\":\"b\"}")"},
      {"token_set", R"({"token":"tok"})", true, "null"},
      {"token_get", "{}", true, R"("tok")"},
      {"token_clear", "{}", true, "null"},
      {"secret_set", R"({"key":"k","value":"v"})", true, "null"},
      {"secret_get", R"({"key":"k"})", true, R"("v")"},
      {"secret_clear", R"({"key":"k"})", true, "null"},
      {"mount_drive", mount.c_str(), true, "null"},
      {"unmount_drive", R"({"letter":"E:"})", true, "null"},
      {"mount_drive", R"({"letter":"EF","path":"/"})", false, R"("Could not set up the drive folder.")"},
      {"free_drive_letters", "{}", true, "[\"D\",\"E\",\"F\",\"G\",\"H\",\"I\",\"J\",\"K\",\"L\",\"M\",\"N\",\"O\","
                                         "\"P\",\"Q\",\"R\",\"S\",\"T\",\"U\",\"V\",\"W\",\"X\",\"Y\",\"Z\"]"},
      {"existing_sync_dir", "{}", true, "null"},
      {"default_sync_dir", "{}", true, ""},
      {"reveal", R"({"path":"/nonexistent-lumen-folder/x"})", false, ""},
      {"open_path", R"({"path":"/nonexistent-lumen-file.txt"})", false, ""},
      {"open_url", R"({"url":"mailto:someone@example.test"})", false, R"("invalid url")"},
      {"remove_file", remove.c_str(), true, "true"},
      {"trash_local", trash.c_str(), true, "true"},
      {"scan_documents", "{}", true, "[]"},
      {"scan_dir", scan.c_str(), true, "[]"},
      {"remove_empty_folder", remove_empty.c_str(), true, "true"},
      {"move_sync_folder", move_folder.c_str(), true, "true"},
      {"app_build", "{}", true, R"x("v1.1.7 · 993377e (2026-11-16)")x"},
      {"send_telemetry_ping", "{}", true, "null"},
  };
  for (const auto& [cmd, payload, ok, json] : cases) {
    const Outcome outcome = call(cmd, payload);
    EXPECT_EQ(outcome.ok, ok) << cmd << " " << outcome.json;
    if (std::string_view(json).empty()) {
      EXPECT_EQ(outcome.json.find("invalid args"), std::string::npos) << cmd << " " << outcome.json;
      EXPECT_EQ(outcome.json.find("not available in this build"), std::string::npos) << cmd;
    } else {
      EXPECT_EQ(outcome.json, json) << cmd;
    }
  }
  // The ping builds its body on its own thread after answering; it must find this test's private
  // data folder, not the real one, so the home stays until the install id is written there.
  const auto id_file = home_.root() / "data" / "Lumenhold Drive" / "install-id";
  // Polls for up to 500 × 10 ms, that is 5 s.
  for (int i = 0; i < 500 && !std::filesystem::exists(id_file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(id_file));
  // With no existing sync folder, the default sync folder lies under the test home.
  EXPECT_EQ(call("default_sync_dir", "{}").json, nlohmann::json((home_.home() / "Lumenhold Drive").string()).dump());

  const Outcome port = call("start_auth_loopback", "{}");
  ASSERT_TRUE(port.ok);
  // The loopback start answers with its port number, which must be non-zero.
  EXPECT_GT(nlohmann::json::parse(port.json).get<std::uint64_t>(), 0u);
}

}  // namespace
}  // namespace lumen
