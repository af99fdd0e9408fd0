/*
 * Tests the settings file, the install id and the credential commands, each inside a TempHome that
 * gives the test its own config, data and temporary folders plus an env() for changing variables.
 * Config tests go through an AppHandle with config_get and config_set, then check the file on
 * disk. Install-id tests seed or read the file in the data folder. Credential tests install a
 * store with use_credential_store, which token_*, secret_* and their state then go through, and
 * set it back to nullptr when done so the next test starts with no store. TokenState keeps its own
 * copy of the token behind a lock, which the tests read, overwrite and poison directly.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <regex>

#include "support/host_env.hpp"
#include "src/machine/credentials.hpp"
#include "src/machine/install_id.hpp"
#include "src/machine/settings.hpp"

namespace lumen {
namespace {

using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Each test makes its own app handle with an empty event sink.
AppHandle test_app() { return AppHandle(std::make_shared<AppCore>(EventSink{}, 1)); }

// Reads the copy held in the state, not the one in the store. lock() is dereferenced twice to
// reach the string.
std::string token_in(TokenState& state) { return **state.token->lock(); }

TEST(ConfigFileTest, RoundTripsAnyTextAndCreatesTheFolder) {
  TempHome home;
  const AppHandle app = test_app();
  // With no file yet, reading gives "{}" and does not create the config folder.
  EXPECT_EQ(config_get(app), "{}");
  ASSERT_FALSE(std::filesystem::exists(home.config()));
  // The three inputs are JSON, text that is not JSON, and the empty string. Each must come back
  // byte for byte, both from config_get and on disk, so nothing is parsed or reformatted on the
  // way.
  for (const std::string data : {"{\"theme\":\"dark\"}", "not json at all \xE2\x9C\x93", ""}) {
    ASSERT_TRUE(config_set(app, data).has_value());
    EXPECT_EQ(config_get(app), data);
    EXPECT_EQ(read_file(home.config() / "client.json"), data);
  }
}

TEST(ConfigFileTest, UnreadableSettingsGiveAnEmptyObject) {
  TempHome home;
  const AppHandle app = test_app();
  // A file config_get cannot read, and later a folder in the file's place, both read as "{}"
  // rather than as an error.
  write_file(home.config() / "client.json", "{\"a\":\"\xFF\xFE\"}");
  EXPECT_EQ(config_get(app), "{}");
  std::filesystem::remove(home.config() / "client.json");
  std::filesystem::create_directory(home.config() / "client.json");
  EXPECT_EQ(config_get(app), "{}");
}

// The page saves over settings it was told are empty; what it could not read is kept aside.
TEST(ConfigFileTest, SaveSetsUnreadableSettingsAsideAndKeepsNoCopyOfReadableOnes) {
  TempHome home;
  const AppHandle app = test_app();
  const std::string unreadable = "{\"a\":\"\xFF\xFE\"}";
  write_file(home.config() / "client.json", unreadable);
  // The first save finds the unreadable file and moves it aside. The second replaces a readable
  // file and must make no copy, so exactly one kept file results.
  ASSERT_TRUE(config_set(app, "{\"new\":\"1\"}").has_value());
  ASSERT_TRUE(config_set(app, "{\"new\":\"2\"}").has_value());
  EXPECT_EQ(config_get(app), "{\"new\":\"2\"}");
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home.config())) {
    if (entry.path().filename() == "client.json") continue;
    // Only the prefix of a kept file's name is checked, not its suffix.
    EXPECT_TRUE(entry.path().filename().string().starts_with("client.json.unreadable-")) << entry.path();
    kept.push_back(read_file(entry.path()));
  }
  EXPECT_EQ(kept, std::vector<std::string>{unreadable});
}

TEST(ConfigFileTest, WithoutHomeGetGivesEmptyObjectAndSetFails) {
  TempHome home;
  // With both HOME and XDG_CONFIG_HOME unset there is no config folder. Reading still answers
  // "{}", but saving must fail with a non-empty text.
  home.env().set("HOME", std::nullopt);
  home.env().set("XDG_CONFIG_HOME", std::nullopt);
  const AppHandle app = test_app();
  EXPECT_EQ(config_get(app), "{}");
  const auto set = config_set(app, "{}");
  ASSERT_FALSE(set.has_value());
  EXPECT_FALSE(set.error().empty());
}

// A write that fails half-way (here: the file-size limit) leaves the old settings whole.
TEST(ConfigFileTest, FailedWriteKeepsTheOldFile) {
  TempHome home;
  const AppHandle app = test_app();
  ASSERT_TRUE(config_set(app, "{\"old\":\"kept\"}").has_value());
  // SIGXFSZ is ignored so that going over the size limit makes the write fail with an error
  // instead of ending the test process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit drops, to 4096 bytes, so the 100,000-byte save fails part-way. The limit
  // and the handler are restored before any ASSERT, because a failed ASSERT returns early and
  // would leave them in place.
  small.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto set = config_set(app, std::string(100'000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(set.has_value());
  // The error text must carry the system's error number from the failed write.
  EXPECT_NE(set.error().find("(os error 27)"), std::string::npos) << set.error();
  EXPECT_EQ(config_get(app), "{\"old\":\"kept\"}");
  // A single entry left means the broken write left no temporary file beside client.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.config()), std::filesystem::directory_iterator()), 1);
}

TEST(InstallIdTest, MadeOnceAsVersionFourUuidInTheDataFolder) {
  TempHome home;
  // The first call creates the id and writes it to the data folder. The second call returns the
  // same id from that file.
  const std::string id = install_id();
  // The fixed 4 starting the third group is the version. The 8, 9, a or b starting the fourth
  // group is the variant. Only lower case is accepted.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << id;
  EXPECT_EQ(read_file(home.data() / "install-id"), id);
  EXPECT_EQ(install_id(), id);
}

TEST(InstallIdTest, StoredIdIsTrimmedAndNotRewritten) {
  TempHome home;
  // Leading spaces, Unicode whitespace and a CRLF ending are trimmed from the returned id, while
  // the file itself is left byte for byte as it was.
  write_file(home.data() / "install-id", " \u3000kept-id\r\n");
  EXPECT_EQ(install_id(), "kept-id");
  EXPECT_EQ(read_file(home.data() / "install-id"), " \u3000kept-id\r\n");
}

TEST(InstallIdTest, BlankOrBrokenFileIsReplaced) {
  TempHome home;
  // A whitespace-only file and a broken file are each replaced by a fresh 36-character id, which
  // is written back to the file.
  for (const std::string bad : {" \t\r\n", "\xC3\x28"}) {
    write_file(home.data() / "install-id", bad);
    const std::string id = install_id();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(read_file(home.data() / "install-id"), id);
  }
}

TEST(InstallIdTest, WithoutHomeLivesInTheTemporaryFolder) {
  TempHome home;
  // With no HOME and no XDG_DATA_HOME, the id file lands in home.tmp().
  home.env().set("HOME", std::nullopt);
  home.env().set("XDG_DATA_HOME", std::nullopt);
  const std::string id = install_id();
  EXPECT_EQ(read_file(home.tmp() / "install-id"), id);
}

// The credential commands against the in-memory store.
class CredentialTest : public ::testing::Test {
 protected:
  // Every credential call in these tests reaches store_, whose entries the test inspects with read
  // and size. The destructor unsets it.
  CredentialTest() { use_credential_store(store_); }
  ~CredentialTest() override { use_credential_store(nullptr); }

  std::shared_ptr<platform::MemoryCredentialStore> store_ = std::make_shared<platform::MemoryCredentialStore>();
  TokenState state_;
};

TEST_F(CredentialTest, TokenLifecycle) {
  // An empty store makes token_get answer an empty optional, not an error.
  EXPECT_EQ(token_get(state_).value(), std::optional<std::string>());
  ASSERT_TRUE(token_set(state_, "tok-1").has_value());
  EXPECT_EQ(store_->read("Lumenhold Drive", "auth-token"), "tok-1");
  **state_.token->lock() = "";
  // The state's copy was just blanked, so this shows token_get takes the token from the store and
  // puts it back into the state.
  EXPECT_EQ(token_get(state_).value(), std::optional<std::string>("tok-1"));
  EXPECT_EQ(token_in(state_), "tok-1");
  // Clearing empties both the store and the state. A second clear of an entry that is already gone
  // still succeeds.
  EXPECT_TRUE(token_clear(state_).has_value());
  EXPECT_EQ(token_in(state_), "");
  EXPECT_EQ(token_get(state_).value(), std::optional<std::string>());
  EXPECT_TRUE(token_clear(state_).has_value());
}

TEST_F(CredentialTest, MissingTokenLeavesTheStateAsItWas) {
  **state_.token->lock() = "from-mount";
  // When the store has no token, token_get reports none and leaves whatever the state already held
  // untouched.
  EXPECT_EQ(token_get(state_).value(), std::optional<std::string>());
  EXPECT_EQ(token_in(state_), "from-mount");
}

TEST_F(CredentialTest, OverlongTokenIsRefusedButKeptInMemory) {
  const std::string at_limit(1280, 'a');
  // A token of 1280 single-byte characters is still accepted.
  EXPECT_TRUE(token_set(state_, at_limit).has_value());
  // 1,279 BMP characters plus one outside the BMP: 1,281 UTF-16 units in 1,283 bytes.
  const std::string over = std::string(1279, 'b') + "\U0001F600";
  const auto set = token_set(state_, over);
  ASSERT_FALSE(set.has_value());
  EXPECT_FALSE(set.error().empty());
  // The refused token still replaces the state's copy, while the store keeps the last accepted
  // one.
  EXPECT_EQ(token_in(state_), over);
  EXPECT_EQ(store_->read("Lumenhold Drive", "auth-token"), at_limit);
}

TEST_F(CredentialTest, PoisonedStateIsLeftAloneAndTheStoreStillServes) {
  // With the state's lock poisoned, the commands leave the state alone but still set, read and
  // clear the store. A size of 0 at the end shows the entry really went.
  state_.token->poison();
  EXPECT_TRUE(token_set(state_, "tok").has_value());
  EXPECT_EQ(token_get(state_).value(), std::optional<std::string>("tok"));
  EXPECT_TRUE(token_clear(state_).has_value());
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(CredentialTest, NamedSecretsAreSeparateEntries) {
  ASSERT_TRUE(token_set(state_, "tok").has_value());
  ASSERT_TRUE(secret_set("alpha", "one").has_value());
  // Names are case-sensitive: "alpha" and "Alpha" are separate entries, and with the token that
  // makes three.
  ASSERT_TRUE(secret_set("Alpha", "two").has_value());
  EXPECT_EQ(secret_get("alpha").value(), std::optional<std::string>("one"));
  EXPECT_EQ(secret_get("Alpha").value(), std::optional<std::string>("two"));
  EXPECT_EQ(store_->size(), 3u);
  EXPECT_TRUE(secret_clear("alpha").has_value());
  // Clearing the same name twice succeeds. Neither clear touches the token or the state.
  EXPECT_TRUE(secret_clear("alpha").has_value());
  EXPECT_EQ(secret_get("alpha").value(), std::optional<std::string>());
  EXPECT_EQ(token_get(state_).value(), std::optional<std::string>("tok"));
  EXPECT_EQ(token_in(state_), "tok");
}

TEST_F(CredentialTest, EntryLimitsAreCheckedBeforeTheStore) {
  // A 513-character name is accepted and a 514-character one refused. Reading and clearing the
  // long name give "none" and success, and the store ends with only the 513-character entry, so
  // the long name never reached it.
  EXPECT_TRUE(secret_set(std::string(513, 'k'), "v").has_value());
  const auto long_user = secret_set(std::string(514, 'k'), "v");
  ASSERT_FALSE(long_user.has_value());
  EXPECT_FALSE(long_user.error().empty());
  EXPECT_EQ(secret_get(std::string(514, 'k')).value(), std::optional<std::string>());
  EXPECT_TRUE(secret_clear(std::string(514, 'k')).has_value());
  EXPECT_EQ(store_->size(), 1u);
}

// A store that cannot be reached fails the writes with its text and reads as empty.
class UnreachableStore final : public platform::CredentialStore {
 public:
  // Every operation fails with the same text, reads included. The commands turn that failed read
  // into "no value", as the test below expects.
  std::expected<std::string, std::string> read(const std::string&, const std::string&) override { return down(); }
  std::expected<void, std::string> write(const std::string&, const std::string&, const std::string&) override {
    return down();
  }
  std::expected<void, std::string> remove(const std::string&, const std::string&) override { return down(); }

 private:
  static std::unexpected<std::string> down() { return std::unexpected<std::string>("store is down"); }
};

TEST(CredentialStoreDownTest, WritesFailWithItsTextReadsGiveNull) {
  use_credential_store(std::make_shared<UnreachableStore>());
  TokenState state;
  // The store's text is passed through unchanged. The token stays in memory even though the write
  // failed.
  EXPECT_EQ(token_set(state, "tok").error(), "store is down");
  EXPECT_EQ(token_in(state), "tok");
  EXPECT_EQ(token_get(state).value(), std::optional<std::string>());
  EXPECT_EQ(secret_set("k", "v").error(), "store is down");
  // token_clear reports success even though the store's remove fails.
  EXPECT_TRUE(token_clear(state).has_value());
  use_credential_store(nullptr);
}

// Without a session bus the system's store fails the writes with a clear text; nothing is kept elsewhere.
TEST(CredentialStoreDownTest, NoSessionBusGivesAClearText) {
  TempHome home;
  // Points the session bus at a socket path inside the temp home where nothing exists, so the
  // system store cannot connect.
  home.env().set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
  use_credential_store(platform::secret_service_store());
  TokenState state;
  const auto set = token_set(state, "tok");
  ASSERT_FALSE(set.has_value());
  EXPECT_TRUE(set.error().starts_with("The system's credential store is not available")) << set.error();
  EXPECT_EQ(token_get(state).value(), std::optional<std::string>());
  EXPECT_TRUE(token_clear(state).has_value());
  use_credential_store(nullptr);
  // The entry count under the temp root is expected to stay at 2, so a fallback file written
  // anywhere in the home would break this check.
  EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(home.root()), {}), 2);
}

}  // namespace
}  // namespace lumen
