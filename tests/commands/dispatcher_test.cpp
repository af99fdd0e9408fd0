/*
 * Tests the command dispatcher end to end. Each fixture builds an AppCore with a worker pool,
 * wraps it in an AppHandle and, where needed, manages the four shared states. It then sends
 * commands through command_dispatch with a Responder whose callback fulfils a promise, and the
 * test waits on that promise's shared future. The tests cover the command table, exact rejection
 * texts for decoding failures and NUL-bearing strings, missing state, reply encoding, and task
 * scheduling on one worker. States must be managed before a command that needs them is sent;
 * otherwise the command answers with a state rejection.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <latch>
#include <set>
#include <string>

#include "core/local_file.hpp"
#include "src/commands/dispatcher.hpp"
#include "src/host/run_modes.hpp"
#include "src/host/states.hpp"
#include "src/machine/credentials.hpp"
#include "support/host_env.hpp"

namespace lumen {
namespace {

using namespace std::chrono_literals;

// What a Responder callback delivered: its success flag and the reply already encoded as JSON
// text.
struct Outcome {
  bool ok = false;
  std::string json;
};

// A call and the place its answer lands.
struct Pending {
  // The return value of command_dispatch; false means the name was not in the table and no answer
  // will ever arrive.
  bool handled = false;
  // Held through a shared_ptr so the Responder's lambda and this Pending share one promise even
  // after send returns the Pending by value.
  std::shared_ptr<std::promise<Outcome>> promise = std::make_shared<std::promise<Outcome>>();
  // Built from the promise in its default initializer, which works only because promise is
  // declared first and is initialized before this member.
  std::shared_future<Outcome> answer = promise->get_future().share();
  std::atomic<bool>* answered = nullptr;

  // EXPECT rather than ASSERT, so a late answer is reported but get() is still called and then
  // blocks until the answer arrives.
  Outcome wait() const {
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    return answer.get();
  }
};

// Each answer fulfils the shared promise once; a second answer through the same promise would make
// set_value throw std::future_error.
Responder responder_for(const Pending& pending) {
  return Responder([promise = pending.promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Two workers by default; SingleWorkerDispatcherTest passes 1 to make worker contention
  // observable.
  explicit DispatcherTest(std::size_t workers = 2) : core_(std::make_shared<AppCore>(EventSink{}, workers)), app_(core_) {}

  // Tests that check the rejection for unmanaged state deliberately skip this call.
  void register_states() {
    app_.manage(std::make_shared<BackupState>());
    app_.manage(std::make_shared<VdriveState>());
    app_.manage(std::make_shared<VfsState>());
    app_.manage(std::make_shared<TokenState>());
  }

  // The Responder is made before dispatch so handled and the answer can both be checked
  // afterwards; the payload can be JSON or raw bytes.
  Pending send(std::string cmd, Payload payload) {
    Pending pending;
    pending.handled = command_dispatch(Invocation{std::move(cmd), std::move(payload), app_, responder_for(pending)});
    return pending;
  }
  // Convenience for literal payloads; the text must be valid JSON or nlohmann's parse throws
  // before anything is dispatched.
  Pending call(std::string cmd, const char* json) { return send(std::move(cmd), nlohmann::json::parse(json)); }

  std::shared_ptr<AppCore> core_;
  AppHandle app_;
};

// A rejection reply is its message encoded as a JSON string, so expected texts are quoted and
// escaped the same way through dump.
std::string rejection(std::string_view text) { return nlohmann::json(text).dump(); }

// Duplicate names here would collapse in the set, which the size check in the first test guards
// against.
const std::set<std::string> kAllCommands = {
    "config_get", "config_set", "token_get", "token_set", "token_clear", "secret_get", "secret_set",
    "secret_clear", "mount_drive", "unmount_drive", "free_drive_letters", "default_sync_dir", "existing_sync_dir",
    "reveal", "open_path", "open_url", "remove_file", "trash_local", "scan_documents", "scan_dir", "app_build",
    "start_auth_loopback", "send_telemetry_ping", "path_exists", "same_content", "remove_empty_folder", "move_sync_folder",
    "vdrive_available", "fp_status", "fp_register",
    "fp_unregister", "fp_open_settings", "mount_vfs", "unmount_vfs", "vfs_cache_size", "vfs_free_space",
    "vfs_list_pins", "vfs_unpin", "vfs_pin", "mount_vdrive", "unmount_vdrive", "download_to", "upload_paths",
    "download_sync", "upload_sync", "upload_to_folder", "replace_sync", "download_authed_to",
    "download_with_headers_to", "run_backups", "add_backup_source", "set_backup_paused", "list_backup_sources",
    "remove_backup_source"};

// Equal counts plus every table name being in the set means the table and this list match exactly,
// with no name missing on either side.
TEST_F(DispatcherTest, TableHoldsExactlyTheFiftyFourCommandsWithTheirModes) {
  ASSERT_EQ(kAllCommands.size(), 54u);
  ASSERT_EQ(command_count(), 54u);
  std::set<std::string> tasks;
  for (std::size_t i = 0; i < command_count(); ++i) {
    const CommandInfo& info = command_at(i);
    EXPECT_TRUE(kAllCommands.contains(std::string(info.name))) << info.name;
    // Pointer equality shows lookup by name returns the table's own entry, and that no two entries
    // share a name.
    EXPECT_EQ(find_command(info.name), &info);
    if (info.mode == RunMode::task) tasks.insert(std::string(info.name));
  }
  // Ten commands run as tasks on the worker pool; every other command in the table has a different
  // mode.
  EXPECT_EQ(tasks, (std::set<std::string>{"mount_vfs", "unmount_vfs", "vfs_pin", "same_content", "download_sync", "upload_sync", "upload_to_folder", "replace_sync",
                                          "download_authed_to", "download_with_headers_to"}));
}

// Sent without keys, every command that reads the payload is handled and rejected before its
// body runs; the others are only looked up, so no body touches the machine here.
TEST_F(DispatcherTest, EveryCommandThatReadsThePayloadRejectsAMissingKeyNamingIt) {
  register_states();
  int reading_payload = 0;
  for (const auto& name : kAllCommands) {
    const CommandInfo* info = find_command(name);
    ASSERT_NE(info, nullptr) << name;
    // Commands that ignore the payload are only counted via the table, never run, so their bodies
    // never act on the machine.
    if (!info->reads_payload) continue;
    // Counted before the skip below, so default_sync_dir is included in the expected total of 35.
    ++reading_payload;
    // Its one key is optional: without it, it makes the plain folder in the real home.
    if (name == "default_sync_dir") continue;
    // An empty object leaves every required key missing, so the message names whichever key the
    // command decodes first.
    auto pending = call(name.c_str(), "{}");
    ASSERT_TRUE(pending.handled) << name;
    auto outcome = pending.wait();
    EXPECT_FALSE(outcome.ok) << name;
    // Matched as a substring because the missing key's name differs per command and only the
    // command part is known here.
    EXPECT_NE(outcome.json.find("for command `" + name + "`: command " + name + " missing required key"),
              std::string::npos)
        << outcome.json;
  }
  EXPECT_EQ(reading_payload, 35);
}

TEST_F(DispatcherTest, NamesOutsideTheTableAreNotHandledAndLeftUnanswered) {
  register_states();
  // Near misses by case, spacing, prefix and length, plus a valid name followed by an embedded NUL
  // (11 characters plus one), must all fail exact lookup.
  const std::string cases[] = {"Config_get", "config_get ", " config_get", "CONFIG_GET", "config_ge", "",
                               "abcde", "abcdefghijklmno", std::string(24, 'x'), std::string(25, 'a'),
                               std::string(4096, 'a'), std::string("path_exists\0", 12)};
  for (const auto& name : cases) {
    Pending pending;
    Responder responder = responder_for(pending);
    // An unknown name returns false and the Responder is never called, so no reply is sent for it.
    EXPECT_FALSE(command_dispatch(Invocation{name, nlohmann::json::object(), app_, responder})) << name;
    EXPECT_FALSE(responder.answered()) << name;
  }
  // The not-found text is built separately from dispatch, since dispatch itself leaves unknown
  // names unanswered.
  EXPECT_EQ(command_not_found_text("Config_get"), "command Config_get not found");
}

struct DecodeCase {
  const char* label;
  const char* command;
  const char* payload;
  // Compared whole against the reply after JSON string encoding, not as a substring.
  const char* expected;  // the whole rejection text
};

TEST_F(DispatcherTest, DecodingFailuresRejectWithTheKeyAndTheCommandBeforeTheBodyRuns) {
  register_states();
  // Each case fixes the key, the command and the exact reason. A null counts as a wrong type, not
  // as a missing key, and a non-object payload is treated as having no keys. A number beyond 2^64
  // reaches the decoder as floating point, so it reports a float. The last case shows keys are
  // decoded in order and stop at the first failure: the missing token is reported even though
  // totalBytes is also invalid.
  const DecodeCase cases[] = {
      {"required text null", "path_exists", R"({"path":null})",
       "invalid args `path` for command `path_exists`: invalid type: null, expected a string"},
      {"required text missing", "path_exists", R"({})",
       "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"required text as number", "open_url", R"({"url":7})",
       "invalid args `url` for command `open_url`: invalid type: integer `7`, expected a string"},
      {"token null", "download_to", R"({"token":null,"fileId":"f","destPath":"d"})",
       "invalid args `token` for command `download_to`: invalid type: null, expected a string"},
      {"u64 negative", "mount_vdrive", R"({"letter":"X","path":"/p","totalBytes":-1})",
       "invalid args `totalBytes` for command `mount_vdrive`: invalid value: integer `-1`, expected u64"},
      {"u64 fractional", "mount_vfs", R"({"token":"t","letter":"X","totalBytes":1.5})",
       "invalid args `totalBytes` for command `mount_vfs`: invalid type: floating point `1.5`, expected u64"},
      {"u64 as string", "mount_vfs", R"({"token":"t","letter":"X","usedBytes":"5"})",
       "invalid args `usedBytes` for command `mount_vfs`: invalid type: string \"5\", expected u64"},
      {"u64 beyond 64 bits", "mount_vfs", R"({"token":"t","letter":"X","usedBytes":18446744073709551616})",
       "invalid args `usedBytes` for command `mount_vfs`: invalid type: floating point `1.8446744073709552e+19`, "
       "expected u64"},
      {"boolean as string", "set_backup_paused", R"({"id":"a","paused":"true"})",
       "invalid args `paused` for command `set_backup_paused`: invalid type: string \"true\", expected a boolean"},
      {"list with a non-string", "upload_paths", R"({"token":"t","paths":["a",1]})",
       "invalid args `paths` for command `upload_paths`: invalid type: integer `1`, expected a string"},
      {"list as text", "upload_paths", R"({"token":"t","paths":"a"})",
       "invalid args `paths` for command `upload_paths`: invalid type: string \"a\", expected a sequence"},
      {"optional text as number", "upload_to_folder", R"({"token":"t","absPath":"a","name":"n","folderId":3})",
       "invalid args `folderId` for command `upload_to_folder`: invalid type: integer `3`, expected a string"},
      {"header map with a number", "download_with_headers_to", R"({"url":"u","headers":{"a":1},"destPath":"d"})",
       "invalid args `headers` for command `download_with_headers_to`: invalid type: integer `1`, expected a string"},
      {"non-object payload", "path_exists", R"(["path"])",
       "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"stamp as text", "download_sync", R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r","expected":"x"})",
       "invalid args `expected` for command `download_sync`: invalid type: string \"x\", expected struct LocalStamp"},
      {"stamp without its nanoseconds", "download_sync",
       R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r","expected":{"size":1,"mtime":2}})",
       "invalid args `expected` for command `download_sync`: missing field `mtimeNs`"},
      {"stamp with a whole second of nanoseconds", "download_sync",
       R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r",)"
       R"("expected":{"size":1,"mtime":2,"mtimeNs":1000000000}})",
       "invalid args `expected` for command `download_sync`: invalid value: integer `1000000000`, expected nanoseconds "
       "below one second"},
      {"stamp with its inode as a number", "download_sync",
       R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r",)"
       R"("expected":{"size":1,"mtime":2,"mtimeNs":3,"ctime":4,"ctimeNs":5,"ino":6}})",
       "invalid args `expected` for command `download_sync`: invalid type: integer `6`, expected a decimal string"},
      {"stamp with an inode that is no decimal u64", "download_sync",
       R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r",)"
       R"("expected":{"size":1,"mtime":2,"mtimeNs":3,"ino":"18446744073709551616"}})",
       "invalid args `expected` for command `download_sync`: invalid value: string \"18446744073709551616\", "
       "expected a decimal u64"},
      {"stamp with a whole second of change nanoseconds", "download_sync",
       R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r",)"
       R"("expected":{"size":1,"mtime":2,"mtimeNs":3,"ctime":4,"ctimeNs":1000000000}})",
       "invalid args `expected` for command `download_sync`: invalid value: integer `1000000000`, expected nanoseconds "
       "below one second"},
      {"stamp with a negative size", "download_sync",
       R"({"token":"t","fileId":"f","destPath":"/r/d","root":"/r","expected":{"size":-1,"mtime":2,"mtimeNs":3}})",
       "invalid args `expected` for command `download_sync`: invalid value: integer `-1`, expected u64"},
      {"first failing input wins", "mount_vfs", R"({"totalBytes":-1})",
       "invalid args `token` for command `mount_vfs`: command mount_vfs missing required key token"},
  };
  // Every case must be handled and rejected; ok stays false and the text must match exactly.
  for (const auto& c : cases) {
    auto pending = call(c.command, c.payload);
    ASSERT_TRUE(pending.handled) << c.label;
    auto outcome = pending.wait();
    EXPECT_FALSE(outcome.ok) << c.label;
    EXPECT_EQ(outcome.json, rejection(c.expected)) << c.label;
  }
}

// A text that becomes a path, a credential key or secret, a header or the token is refused when
// it holds a NUL, before the command acts: cut at the NUL, it would name another file or entry.
class NulArgumentTest : public DispatcherTest {
 protected:
  // Secrets go to an in-memory store, and the session bus address points at a socket path in the
  // temp home that is never created. The victim file gets known content that is checked after all
  // cases have run.
  NulArgumentTest() {
    use_credential_store(store_);
    register_states();
    home_.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_.root() / "no-bus").string());
    testing::write_file(victim(), "keep me");
  }
  // Clears the store so later tests do not see this in-memory store.
  ~NulArgumentTest() override { use_credential_store(nullptr); }

  std::filesystem::path victim() const { return home_.root() / "victim.txt"; }
  // Reads the token held by TokenState under its lock; the test expects it to still be empty at
  // the end.
  std::string token() const { return *app_.state<TokenState>()->token->lock().value(); }

  // A temporary home directory; victim.txt, the bus path and every path built below live under its
  // root.
  testing::TempHome home_;
  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
};

TEST_F(NulArgumentTest, PathsCredentialsHeadersAndTokensWithANulAreRefusedBeforeTheCommandActs) {
  using nlohmann::json;
  const std::string nul(1, '\0');
  // Cut at the NUL, this string names the real victim file, so a command acting on the cut name
  // would change or delete it.
  const std::string cut_victim = victim().string() + nul + ".x";
  // Cut at the NUL, these name entries under the temp root that do not exist.
  const std::string missing = (home_.root() / "missing").string() + nul + ".x";
  const std::string dest = (home_.root() / "dest").string() + nul + ".x";
  struct Case {
    const char* command;
    const char* key;
    json payload;
  };
  // Each case carries exactly one NUL-bearing value, in the key named by the case; the header
  // cases put the NUL first in a value and then in a header name. Every other value is a plain
  // string.
  const std::vector<Case> cases = {
      {"token_set", "token", {{"token", "abc" + nul + "def"}}},
      {"secret_get", "key", {{"key", "auth-token" + nul + "x"}}},
      {"secret_set", "key", {{"key", "auth-token" + nul + "x"}, {"value", "v"}}},
      {"secret_set", "value", {{"key", "k"}, {"value", "v" + nul + "w"}}},
      {"secret_clear", "key", {{"key", "auth-token" + nul + "x"}}},
      {"mount_drive", "path", {{"letter", "E"}, {"path", home_.root().string() + nul + "x"}}},
      {"reveal", "path", {{"path", missing}}},
      {"open_path", "path", {{"path", missing}}},
      {"remove_file", "path", {{"path", cut_victim}}},
      {"trash_local", "path", {{"path", cut_victim}}},
      {"scan_dir", "path", {{"path", home_.root().string() + nul + "x"}}},
      {"path_exists", "path", {{"path", cut_victim}}},
      {"mount_vfs", "token", {{"token", "t" + nul}, {"letter", "X"}}},
      {"vfs_pin", "token", {{"token", "t" + nul}, {"fileId", "f"}}},
      {"mount_vdrive", "path", {{"letter", "X"}, {"path", home_.root().string() + nul + "x"}}},
      {"download_to", "token", {{"token", "t" + nul}, {"fileId", "f"}, {"destPath", "/d"}}},
      {"download_to", "destPath", {{"token", "t"}, {"fileId", "f"}, {"destPath", dest}}},
      {"upload_paths", "paths", {{"token", "t"}, {"paths", {"/a", cut_victim}}}},
      {"download_sync", "destPath", {{"token", "t"}, {"fileId", "f"}, {"destPath", dest}, {"root", "/r"}}},
      {"download_sync", "root", {{"token", "t"}, {"fileId", "f"}, {"destPath", "/r/d"}, {"root", dest}}},
      {"same_content", "otherPath", {{"path", "/a"}, {"otherPath", cut_victim}}},
      {"remove_empty_folder", "path", {{"path", cut_victim}, {"root", "/"}}},
      {"remove_empty_folder", "root", {{"path", "/r/a"}, {"root", "/r" + nul}}},
      {"move_sync_folder", "from", {{"root", "/r"}, {"from", cut_victim}, {"to", "/r/b"}}},
      {"move_sync_folder", "to", {{"root", "/r"}, {"from", "/r/a"}, {"to", dest}}},
      {"upload_sync", "absPath", {{"token", "t"}, {"absPath", cut_victim}, {"relDir", ""}, {"name", "n"}}},
      {"upload_to_folder", "token", {{"token", "t" + nul}, {"absPath", "/a"}, {"name", "n"}}},
      {"replace_sync", "absPath", {{"token", "t"}, {"fileId", "f"}, {"absPath", cut_victim}, {"name", "n"}}},
      {"download_authed_to", "destPath", {{"token", "t"}, {"path", "/p"}, {"method", "get"}, {"destPath", dest}}},
      {"download_with_headers_to", "headers", {{"url", "http://127.0.0.1:9/"}, {"headers", {{"X-A", "v" + nul + "w"}}},
                                               {"destPath", "/d"}}},
      {"download_with_headers_to", "headers", {{"url", "http://127.0.0.1:9/"}, {"headers", {{"X" + nul + "A", "v"}}},
                                               {"destPath", "/d"}}},
      {"run_backups", "token", {{"token", "t" + nul}}},
      {"add_backup_source", "path", {{"token", "t"}, {"account", "a"}, {"path", home_.root().string() + nul + "x"}}},
  };
  // Only the exact rejection text is compared; it must name the offending key and the command.
  for (const auto& c : cases) {
    const auto outcome = send(c.command, c.payload).wait();
    EXPECT_EQ(outcome.json, rejection(std::string("invalid args `") + c.key + "` for command `" + c.command +
                                      "`: invalid value: a string with a NUL character, expected a string "
                                      "without NUL characters"))
        << c.command << " " << c.key;
  }
  // After all cases the victim is intact, no secret was stored, the token was never set and no
  // drives folder was created under the home, so no command acted on its cut string.
  EXPECT_EQ(testing::read_file(victim()), "keep me");
  EXPECT_EQ(store_->size(), 0u);
  EXPECT_EQ(token(), "");
  EXPECT_FALSE(std::filesystem::exists(home_.home() / "Lumenhold Drives"));
}

// Texts that stay texts keep their NULs: the settings are stored as sent.
TEST_F(NulArgumentTest, SettingsKeepANul) {
  // The NUL sits inside a JSON string value of the settings text, which stays text and never
  // becomes a path or key.
  const std::string settings = std::string("{\"a\":\"x") + '\0' + "y\"}";
  // config_set answers with JSON null, and config_get then returns the same text, NUL included.
  EXPECT_EQ(send("config_set", nlohmann::json{{"data", settings}}).wait().json, "null");
  EXPECT_EQ(call("config_get", "{}").wait().json, nlohmann::json(settings).dump());
}

TEST_F(DispatcherTest, RawBytesPayloadFailsEveryJsonArgument) {
  register_states();
  // A bytes payload has no keys, so the first JSON argument decoded fails with a message naming
  // the bytes payload.
  auto outcome = send("path_exists", RawBytes{{1, 2, 3}}).wait();
  EXPECT_EQ(outcome.json, rejection("invalid args `path` for command `path_exists`: command path_exists expected a value "
                                    "for key path but the IPC call used a bytes payload"));
}

// Builds an Invocation only for calling the decoders directly; its Responder drops any answer.
Invocation invocation_with(std::string_view json, AppHandle app) {
  return Invocation{"test", nlohmann::json::parse(json), std::move(app), Responder([](bool, std::string) {})};
}

TEST_F(DispatcherTest, OptionalArgumentsMissingOrNullAreAbsentAndNumbersStayExact) {
  // An explicit null and a missing key, totalBytes here, both decode to an empty optional rather
  // than an error.
  auto absent = invocation_with(R"({"folderId":null,"usedBytes":null})", app_);
  EXPECT_EQ(decode_optional_text(absent, "folderId").value(), std::optional<std::string>());
  EXPECT_EQ(decode_optional_u64(absent, "usedBytes").value(), std::optional<std::uint64_t>());
  EXPECT_EQ(decode_optional_u64(absent, "totalBytes").value(), std::optional<std::uint64_t>());

  // 9007199254740993 is 2^53 + 1, which a double cannot hold, and 18446744073709551615 is the
  // largest u64; both must come back exact.
  auto exact = invocation_with(R"({"a":9007199254740993,"b":18446744073709551615,"c":0})", app_);
  EXPECT_EQ(decode_optional_u64(exact, "a").value(), std::optional<std::uint64_t>(9007199254740993ULL));
  EXPECT_EQ(decode_optional_u64(exact, "b").value(), std::optional<std::uint64_t>(18446744073709551615ULL));
  EXPECT_EQ(decode_optional_u64(exact, "c").value(), std::optional<std::uint64_t>(0));

  // Through the dispatcher, a null folder reaches the body instead of being rejected.
  register_states();
  // folderId null is absent, so the body runs with an empty path list; only the absence of an args
  // rejection is checked.
  auto outcome = call("upload_paths", R"({"token":"t","paths":[],"folderId":null})").wait();
  EXPECT_EQ(outcome.json.find("invalid args"), std::string::npos) << outcome.json;
}

TEST_F(DispatcherTest, MissingStateIsRejectedNamingItsKey) {
  // No state is managed in this test, so the rejection names the field the command reads its state
  // through.
  auto outcome = call("token_get", "{}").wait();
  EXPECT_EQ(outcome.json, rejection("state not managed for field `state` on command `token_get`. You must call "
                                    "`.manage()` before using this command"));
  // With VfsState managed but TokenState not, mount_vfs gets past its first state and is rejected
  // naming the second one, tokenState.
  app_.manage(std::make_shared<VfsState>());
  outcome = call("mount_vfs", R"({"token":"t","letter":"X"})").wait();
  EXPECT_NE(outcome.json.find("field `tokenState` on command `mount_vfs`"), std::string::npos) << outcome.json;
}

TEST_F(DispatcherTest, PathExistsForAFolderAMissingPathAndEmptyText) {
  // The temp directory always exists, so the first lookup must answer true.
  const auto folder = std::filesystem::temp_directory_path();
  EXPECT_EQ(send("path_exists", nlohmann::json{{"path", folder.string()}}).wait().json, "true");
  EXPECT_EQ(send("path_exists", nlohmann::json{{"path", (folder / "lumen-no-such-entry").string()}}).wait().json,
            "false");
  // An empty path decodes fine and the body answers false rather than rejecting it.
  EXPECT_EQ(call("path_exists", R"({"path":""})").wait().json, "false");
}

TEST_F(DispatcherTest, FilesOnDemandIsAbsentOnThisPlatform) {
  // fp_status reads no keys, so an unexpected key is ignored and the reply reports every flag
  // false.
  auto status = call("fp_status", R"({"ignored":1})").wait();
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.json, R"({"registered":false,"user_enabled":false,"disconnected":false,"supported":false})");
  // The other three reject with the same text whatever the payload holds, empty or not.
  for (const char* name : {"fp_register", "fp_unregister", "fp_open_settings"}) {
    for (const char* payload : {"{}", R"({"anything":[1,2],"more":null})"}) {
      auto outcome = call(name, payload).wait();
      EXPECT_FALSE(outcome.ok) << name;
      EXPECT_EQ(outcome.json, rejection("Files on demand is a macOS feature.")) << name;
    }
  }
}

TEST(ReplyEncodingTest, RecordsKeepDeclaredKeyOrderAndTextsNeverFail) {
  LocalFile file;
  file.relPath = "a/b.txt";
  file.absPath = "/r/a/b.txt";
  // The largest u64 stays a bare JSON number with all its digits.
  file.size = 18446744073709551615ULL;
  // An inode number past 2^53 keeps every digit as text.
  file.ino = 9007199254740993ULL;
  EXPECT_EQ(reply_text(file),
            R"({"relPath":"a/b.txt","absPath":"/r/a/b.txt","size":18446744073709551615,"mtime":0,"mtimeNs":0,)"
            R"("ctime":0,"ctimeNs":0,"ino":"9007199254740993","lossyName":false})");
  // Positional fields map onto the keys in the order the reply lists them: id, path, name,
  // driveRootId, paused, lastRun, fileCount, byteSize.
  BackupSource source{"id1", "/home/u/Docs", "Docs", "root", true, 1, 2, 3};
  EXPECT_EQ(reply_text(std::vector<BackupSource>{source}),
            R"([{"id":"id1","path":"/home/u/Docs","name":"Docs","driveRootId":"root","paused":true,"lastRun":1,)"
            R"("fileCount":2,"byteSize":3}])");
  EXPECT_EQ(reply_text(Null{}), "null");
  EXPECT_EQ(reply_text(std::optional<std::string>()), "null");
  // An invalid UTF-8 byte becomes U+FFFD, encoded EF BF BD, instead of making encoding fail.
  EXPECT_EQ(reply_text(std::string("bad \xff byte")), "\"bad \xEF\xBF\xBD byte\"");
  // Quotes and control characters are escaped as JSON, so encoding text never fails.
  EXPECT_EQ(reply_text(std::vector<std::string>{"a\"b", "\n"}), R"(["a\"b","\n"])");
}

// A task command whose workers are all busy: dispatch returns first, the rejection comes later.
class SingleWorkerDispatcherTest : public DispatcherTest {
 protected:
  // One worker, so a single spawned job can hold the whole pool.
  SingleWorkerDispatcherTest() : DispatcherTest(1) {}
};

TEST_F(SingleWorkerDispatcherTest, TaskRejectionArrivesAfterDispatchReturned) {
  register_states();
  std::latch release(1);
  // Occupies the only worker until the latch is released.
  app_.runtime().spawn([&] { release.wait(); });
  // fileId is missing, but a task command decodes its payload on a worker, so the rejection cannot
  // be produced yet.
  auto pending = call("download_sync", R"({"token":"t"})");
  EXPECT_TRUE(pending.handled);
  // Fifty milliseconds with no answer shows dispatch returned before the blocked worker could
  // decode anything.
  EXPECT_EQ(pending.answer.wait_for(50ms), std::future_status::timeout);
  release.count_down();
  EXPECT_EQ(pending.wait().json,
            rejection("invalid args `fileId` for command `download_sync`: command download_sync missing required key fileId"));
}

// A blocking body that the test controls: the first call waits until the second has answered.
std::latch* g_second_answered = nullptr;
// The body is a template argument and cannot capture, so it reaches the latch through a global. It
// returns its name as the reply, and "first" blocks until "second" has answered.
CommandResult<std::string> controlled_body(std::string name) {
  if (name == "first") g_second_answered->wait();
  return name;
}

TEST_F(SingleWorkerDispatcherTest, ConcurrentTasksAnswerOutOfOrderWithoutHoldingTheWorker) {
  std::latch second_answered(1);
  // Must be set before the first task starts, since the body dereferences it.
  g_second_answered = &second_answered;
  std::vector<std::string> order;
  std::mutex order_mutex;
  auto invoke = [&](const char* name) {
    // Records each reply under the mutex, because the two answers come from different threads.
    Responder responder([&, name = std::string(name)](bool, std::string json) {
      {
        std::lock_guard lock(order_mutex);
        order.push_back(json);
      }
      // Only the second task's answer releases the blocked first body.
      if (name == "second") second_answered.count_down();
    });
    Invocation call{"test_task", nlohmann::json{{"name", name}}, app_, responder};
    // Decodes the name key as text and runs controlled_body as a task with it.
    run_as_task<controlled_body, Text<"name">>(call);
  };
  // With one worker, if the blocked first body kept it, the second could never run and the wait
  // below would never return.
  invoke("first");
  invoke("second");
  second_answered.wait();
  // Polls for up to 5 seconds (500 times 10 ms) for the first answer to land after the second.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(order_mutex);
      if (order.size() == 2) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(order_mutex);
  // Replies are JSON-encoded strings, in completion order rather than call order.
  EXPECT_EQ(order, (std::vector<std::string>{"\"second\"", "\"first\""}));
}

}  // namespace
}  // namespace lumen
