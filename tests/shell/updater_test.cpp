/*
 * Drives the updater's commands end to end against a local UpdateHost. A manifest gives a version,
 * release notes and a URL and signature for each target. check parses it and answers a record
 * carrying a rid. download, install and download_and_install fetch the artifact, verify its
 * minisign signature and trusted comment against the configured key, then replace the program
 * file. UpdaterTest gives each test a fresh UpdaterState, signing key and AppCore that records
 * progress events; call runs a command through run_updater_command and waits on a promise for its
 * answer. Version ordering and the minisign check are also tested on their own.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/temp_dir.hpp"
#include "platform/minisign.hpp"
#include "platform/process.hpp"
#include "shell/signing_key.hpp"
#include "shell/update_host.hpp"
#include "src/shell/updater/manifest.hpp"
#include "src/shell/updater/semver.hpp"
#include "src/shell/updater/updater_plugin.hpp"

namespace lumen {
namespace {

using testing::SigningKey;

// What the release tooling signs: the artifact named by its version and platform.
SigningKey::SignOptions signed_for(const std::string& version, const std::string& target = std::string(update_target()),
                                   bool prehashed = true) {
  // The trusted comment is tab separated and names the file, version and target; for example,
  // version 1.2.0 and target T give "...\tversion:1.2.0\ttarget:T". The refused cases below show
  // that the updater matches these fields against the manifest.
  const std::string comment =
      "timestamp:1765670400\tfile:lumenhold-drive-" + version + "-" + target + "\tversion:" + version + "\ttarget:" + target;
  // An empty shown_comment writes the signed comment unchanged into the file.
  return {.prehashed = prehashed, .trusted_comment = comment, .shown_comment = ""};
}

TEST(UpdateVersionOrder, FollowsSemanticVersionPrecedence) {
  // Each case is (candidate, running, whether the candidate is newer). A pre-release ranks below
  // its release, and numeric identifiers compare as numbers (beta.10 above beta.9). Alphanumeric
  // identifiers rank above numeric ones (beta above 1). With an equal prefix, more identifiers
  // win. A leading "v" is accepted, and build metadata does not count.
  const std::vector<std::tuple<const char*, const char*, bool>> cases = {
      {"1.1.8", "1.1.7", true},         {"1.1.7", "1.1.7", false},           {"1.1.6", "1.1.7", false},
      {"1.10.0", "1.9.9", true},        {"2.0.0", "1.99.99", true},          {"v1.2.0", "1.1.7", true},
      {"1.2.0-beta.1", "1.1.7", true},  {"1.2.0-beta.1", "1.2.0", false},    {"1.2.0", "1.2.0-rc.1", true},
      {"1.2.0-rc.1", "1.2.0-beta.9", true}, {"1.2.0-beta.10", "1.2.0-beta.9", true},
      {"1.2.0-beta", "1.2.0-1", true},  {"1.2.0-beta.1", "1.2.0-beta", true}, {"1.1.7+build.9", "1.1.7", false},
  };
  for (const auto& [candidate, running, newer] : cases) {
    const auto a = parse_version(candidate);
    const auto b = parse_version(running);
    ASSERT_TRUE(a && b) << candidate << " " << running;
    EXPECT_EQ(is_newer(*a, *b), newer) << candidate << " over " << running;
  }
  // The parser refuses two or four parts, leading zeros, a non-numeric core, empty pre-release
  // identifiers and a numeric pre-release with a leading zero.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "latest"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(MinisignCheck, AcceptsTheFileAndItsPrehashedForm) {
  const auto key = SigningKey::make();
  const auto public_key = platform::read_minisign_public_key(key.pubkey_setting());
  ASSERT_TRUE(public_key) << public_key.error();
  // Both signature forms must verify, and changing one byte of the content must fail each of them.
  for (const bool prehashed : {true, false}) {
    const auto signature = key.sign("program bytes", {.prehashed = prehashed, .trusted_comment = "file:x", .shown_comment = ""});
    EXPECT_TRUE(platform::verify_minisign("program bytes", signature, *public_key));
    EXPECT_FALSE(platform::verify_minisign("program bytez", signature, *public_key));
  }
  EXPECT_FALSE(platform::read_minisign_public_key("not a key"));
  // A base64 string that does not decode to a signature file is refused, not accepted.
  EXPECT_FALSE(platform::verify_minisign("x", "bm90IGEgc2lnbmF0dXJl", *public_key));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The reference tool's own keys and signatures, both forms, pass the same check.
TEST(MinisignCheck, AcceptsWhatTheMinisignToolSigns) {
  // The test is skipped when minisign cannot be run.
  if (!platform::run_process({"minisign", "-v"}, {.capture_output = true, .discard_errors = true})) {
    GTEST_SKIP() << "minisign is not installed";
  }
  testing::TempDir dir;
  const auto pub = dir.path() / "k.pub";
  const auto sec = dir.path() / "k.key";
  const auto file = dir.path() / "artifact";
  std::ofstream(file) << "the new program";
  // -W creates a key without a password, so the signing step below needs no prompt.
  ASSERT_EQ(platform::run_process({"minisign", "-G", "-W", "-p", pub, "-s", sec}, {.capture_output = true})->exit_code, 0);
  const auto key = platform::read_minisign_public_key(testing::to_base64(read_file(pub)));
  ASSERT_TRUE(key) << key.error();
  for (const bool legacy : {false, true}) {
    std::vector<std::string> argv = {"minisign", "-S", "-s", sec, "-m", file, "-t", "file:artifact"};
    // -l asks minisign for its legacy form, which signs the content without prehashing.
    if (legacy) argv.push_back("-l");
    ASSERT_EQ(platform::run_process(argv, {.capture_output = true})->exit_code, 0);
    // minisign writes the signature beside the file, with ".minisig" appended to its name.
    const auto signature = testing::to_base64(read_file(file.string() + ".minisig"));
    EXPECT_TRUE(platform::verify_minisign("the new program", signature, *key)) << "legacy " << legacy;
    EXPECT_FALSE(platform::verify_minisign("the old program", signature, *key)) << "legacy " << legacy;
  }
}

// Builds a manifest with a single platform entry, keyed by the given target.
std::string manifest_json(const std::string& version, const std::string& target, const std::string& url,
                          const std::string& signature) {
  return nlohmann::json{{"version", version},
                        {"notes", "Faster sync."},
                        {"pub_date", "2026-12-01T12:00:00Z"},
                        {"platforms", {{target, {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The program is a small executable script alone in its own folder, so folder_entries can show
  // that nothing is left behind it.
  void SetUp() override {
    program_ = dir_.path() / "bin" / "lumenhold-drive";
    std::filesystem::create_directories(program_.parent_path());
    std::ofstream(program_) << kOldProgram;
    ::chmod(program_.c_str(), 0755);
    // The current version 1.1.7 is the baseline that check compares each offered version against.
    state_->config = {.endpoint = host_.url("/dl/drive/latest.json"),
                      .pubkey = key_.pubkey_setting(),
                      .target = std::string(update_target()),
                      .current_version = "1.1.7"};
    state_->program = program_;
  }

  // Serves the manifest and the artifact together. target lets the manifest list another platform
  // than the running one.
  void offer(const std::string& version, const std::string& artifact, const std::string& signature,
             std::string target = std::string(update_target())) {
    host_.serve_body("/dl/drive/latest.json", manifest_json(version, target, host_.url("/dl/drive/app"), signature));
    host_.serve_body("/dl/drive/app", artifact);
  }

  struct Outcome {
    bool ok;
    std::string json;
  };
  // The responder may answer on another thread. The promise carries the outcome back, and the
  // shared_ptr keeps it alive if the answer arrives after the wait has given up.
  Outcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    run_updater_command(state_, Invocation{"plugin:updater|" + name, std::move(args), AppHandle(core_),
                                           Responder([promise](bool ok, std::string json) {
                                             promise->set_value({ok, std::move(json)});
                                           })},
                        name);
    // A 20-second bound turns a hung command into a failure, so the suite does not block.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return {false, "no answer"};
    return answer.get();
  }

  // check, then download_and_install on channel "updater://progress/1".
  Outcome check_and_install() {
    const auto checked = call("check");
    if (!checked.ok) return checked;
    const auto record = nlohmann::json::parse(checked.json);
    // A check answers the JSON "null" when no newer version is offered.
    if (record.is_null()) return {false, "no update offered"};
    return call("download_and_install", {{"rid", record["rid"]}, {"onEvent", "updater://progress/1"}});
  }

  // Returns a copy under the lock, since core_'s callback may append from the updater's thread.
  std::vector<nlohmann::json> events() {
    std::lock_guard lock(events_mutex_);
    return events_;
  }

  // Nothing but the program in its folder: no temporary file left beside it.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(program_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  static constexpr const char* kOldProgram = "#!/bin/sh\necho 1.1.7\n";
  static constexpr const char* kNewProgram = "#!/bin/sh\necho 1.2.0 with a longer body than before\n";

  testing::TempDir dir_;
  std::filesystem::path program_;
  testing::UpdateHost host_;
  SigningKey key_ = SigningKey::make();
  std::mutex events_mutex_;  // guards events_
  std::vector<nlohmann::json> events_;
  // Only events on the channel that check_and_install passes as onEvent are recorded; all others
  // are ignored.
  std::shared_ptr<AppCore> core_ = std::make_shared<AppCore>([this](const std::string& event, const std::string& json) {
    std::lock_guard lock(events_mutex_);
    if (event == "updater://progress/1") events_.push_back(nlohmann::json::parse(json));
  });
  // Every call shares this state, so the rid from a check is still known to the commands that
  // follow it.
  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

TEST_F(UpdaterTest, CheckAnswersTheUpdateOnlyForANewerVersion) {
  offer("1.2.0", kNewProgram, key_.sign(kNewProgram, signed_for("1.2.0")));
  const auto newer = call("check");
  ASSERT_TRUE(newer.ok) << newer.json;
  const auto record = nlohmann::json::parse(newer.json);
  EXPECT_EQ(record["available"], true);
  EXPECT_EQ(record["version"], "1.2.0");
  EXPECT_EQ(record["currentVersion"], "1.1.7");
  EXPECT_EQ(record["date"], "2026-12-01T12:00:00Z");
  EXPECT_EQ(record["body"], "Faster sync.");
  EXPECT_EQ(record["rawJson"]["version"], "1.2.0");
  // The rid is an unsigned number that the later commands take back as their handle.
  EXPECT_TRUE(record["rid"].is_number_unsigned());

  // The same version, older ones and a pre-release of the current version all answer "null", not
  // an error.
  for (const char* version : {"1.1.7", "1.1.6", "1.0.0", "1.1.7-rc.1"}) {
    offer(version, kNewProgram, key_.sign(kNewProgram, signed_for(version)));
    const auto same = call("check");
    EXPECT_TRUE(same.ok) << version;
    EXPECT_EQ(same.json, "null") << version;
  }
}

TEST_F(UpdaterTest, CheckRejectsAFailingManifest) {
  // A 300 KiB signature field pushes an otherwise valid manifest past the size limit.
  const std::string padding(300 * 1024, 'x');  // a well-formed manifest, only far too long
  // The bodies are: a 500 status, a body that is not JSON, a manifest with no platforms, a version
  // that cannot be parsed, and an oversized manifest.
  const std::vector<std::pair<std::string, int>> manifests = {
      {"{}", 500}, {"not json", 200}, {R"({"version":"1.2.0"})", 200}, {R"({"version":"soon","platforms":{}})", 200},
      {manifest_json("1.2.0", std::string(update_target()), host_.url("/dl/drive/app"), padding), 200}};
  for (const auto& [body, status] : manifests) {
    host_.serve_body("/dl/drive/latest.json", body, status);
    EXPECT_FALSE(call("check").ok) << body;
  }
  // An endpoint that gives no reply must make the check fail as well.
  state_->config.endpoint = "http://127.0.0.1:1/latest.json";
  EXPECT_FALSE(call("check").ok);
}

// Each holds more bytes than may be read, though few of them cross the wire or are announced.
TEST_F(UpdaterTest, CheckRefusesAManifestLargerThanItsWireLengthOrTheCap) {
  const std::string manifest = manifest_json("1.2.0", std::string(update_target()), host_.url("/dl/drive/app"), "c2ln");
  const std::string bomb = manifest_json("1.2.0", std::string(update_target()), host_.url("/dl/drive/app"),
                                         std::string(300 * 1024, 'x'));
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"a small compressed body that decodes past the cap", [&] { host_.serve_gzipped("/dl/drive/latest.json", bomb); }},
      {"a chunked body longer than the length it also announces",
       [&] {
         // Holds the chunk size in hex; 17 characters fit 16 hex digits and the NUL.
         char size[17];
         std::snprintf(size, sizeof size, "%zx", manifest.size());
         // The reply announces 10 bytes but sends a longer chunked body, and reading must not go
         // past the announced length.
         host_.set_raw("/dl/drive/latest.json", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 10\r\n"
                                                "Connection: close\r\n\r\n" + std::string(size) + "\r\n" + manifest + "\r\n0\r\n\r\n");
       }},
      {"a compressed stream of empty blocks, chunked with no length announced",
       [&] {
         // 60,000 empty compressed blocks come before the manifest, adding wire bytes that decode
         // to nothing.
         const std::string stream = testing::gzip_after_empty_blocks(manifest, 60'000);
         char size[17];
         std::snprintf(size, sizeof size, "%zx", stream.size());
         host_.set_raw("/dl/drive/latest.json", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n"
                                                "Connection: close\r\n\r\n" + std::string(size) + "\r\n" + stream + "\r\n0\r\n\r\n");
       }},
  };
  for (const auto& [what, arrange] : cases) {
    arrange();
    const auto refused = call("check");
    EXPECT_FALSE(refused.ok) << what;
    // The error must name the size refusal, not a parse failure.
    EXPECT_THAT(refused.json, ::testing::HasSubstr("larger than announced or allowed")) << what;
  }
}

// A host that answers the headers and then nothing is given up after the idle time, for the
// check as for the download, however long its reply claims to be.
TEST_F(UpdaterTest, AStalledHostEndsTheCheckAndTheDownload) {
  // A 1-second idle limit keeps the test short. The 10-second bound below shows that the limit,
  // not the claimed 100000-byte length, ended the wait.
  state_->config.idle_timeout = std::chrono::seconds(1);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
  for (const bool stall_download : {false, true}) {
    std::promise<void> release;
    // This server sends the head and one body byte, then holds the connection until release is
    // set.
    testing::LoopbackServer stalled(head + "{", testing::LoopbackServer::Hold{head.size() + 1, release.get_future().share()});
    offer("1.2.0", kNewProgram, key_.sign(kNewProgram, signed_for("1.2.0")));
    // To stall the download, the manifest is served normally and its URL points at the stalled
    // server; otherwise the check itself is sent there.
    if (stall_download) {
      host_.serve_body("/dl/drive/latest.json", manifest_json("1.2.0", std::string(update_target()), stalled.origin() + "/app",
                                                              key_.sign(kNewProgram, signed_for("1.2.0"))));
    } else {
      state_->config.endpoint = stalled.origin() + "/latest.json";
    }
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = check_and_install();
    const auto waited = std::chrono::steady_clock::now() - started;
    // Releasing only after timing lets the held server finish before it is destroyed at the end of
    // the iteration.
    release.set_value();
    EXPECT_FALSE(outcome.ok) << stall_download;
    // The failure must be the updater's own refusal, not the 20-second timeout in call.
    EXPECT_NE(outcome.json, "no answer") << stall_download;
    EXPECT_LT(waited, std::chrono::seconds(10)) << stall_download;
    EXPECT_EQ(read_file(program_), kOldProgram) << stall_download;
    // The endpoint is restored so the next iteration checks against the normal host again.
    state_->config.endpoint = host_.url("/dl/drive/latest.json");
  }
}

TEST_F(UpdaterTest, DownloadAndInstallReportsProgressAndReplacesTheProgram) {
  offer("1.2.0", kNewProgram, key_.sign(kNewProgram, signed_for("1.2.0")));
  const auto installed = check_and_install();
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(read_file(program_), kNewProgram);
  struct stat info {};
  ASSERT_EQ(::stat(program_.c_str(), &info), 0);
  // The replaced program keeps its 0755 mode.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_THAT(folder_entries(), ::testing::ElementsAre("lumenhold-drive"));
  // After a successful install, installed_program reports the replaced path.
  EXPECT_EQ(installed_program(*state_), program_);

  const auto seen = events();
  ASSERT_GE(seen.size(), 3u);
  // Started comes first with the full length (52 bytes for kNewProgram), Finished comes last, and
  // the Progress events between them must add up to that length.
  EXPECT_EQ(seen.front(), (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", std::strlen(kNewProgram)}}}}));
  EXPECT_EQ(seen.back(), (nlohmann::json{{"event", "Finished"}}));
  std::size_t received = 0;
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], "Progress");
    received += seen[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, std::strlen(kNewProgram));
}

// A compressing host announces the compressed length; the decoded body is longer, and whole.
TEST_F(UpdaterTest, AManifestAndAnArtifactServedCompressedAreInstalled) {
  std::string program = kNewProgram;
  // Forty repeated lines make the body compress well, so the compressed length the host announces
  // is well below the decoded length.
  for (int line = 0; line < 40; ++line) program += "# the new program, padded so that it compresses well\n";
  const std::string manifest =
      manifest_json("1.2.0", std::string(update_target()), host_.url("/dl/drive/app"), key_.sign(program, signed_for("1.2.0")));
  // Each pass compresses one of the two: the manifest in the first pass, the artifact in the
  // second.
  for (const auto& [manifest_gzipped, artifact_gzipped] : {std::pair{true, false}, std::pair{false, true}}) {
    SCOPED_TRACE(manifest_gzipped ? "manifest compressed" : "artifact compressed");
    // Writing the old program back before each pass makes the second pass replace it again.
    std::ofstream(program_) << kOldProgram;
    for (const auto& [path, body, gzipped] : {std::tuple{"/dl/drive/latest.json", manifest, manifest_gzipped},
                                              std::tuple{"/dl/drive/app", program, artifact_gzipped}}) {
      if (gzipped) host_.serve_gzipped(path, body);
      else host_.serve_body(path, body);
    }
    const auto installed = check_and_install();
    EXPECT_TRUE(installed.ok) << installed.json;
    EXPECT_EQ(read_file(program_), program);
  }
}

TEST_F(UpdaterTest, DownloadThenInstallAsTwoCalls) {
  // A signature without prehashing is used here, so the two-call path is checked with the legacy
  // form.
  offer("1.2.0", kNewProgram, key_.sign(kNewProgram, signed_for("1.2.0", std::string(update_target()), false)));
  const auto record = nlohmann::json::parse(call("check").json);
  // install before any download has nothing to apply and fails.
  EXPECT_FALSE(call("install", {{"rid", record["rid"]}}).ok);  // nothing downloaded yet
  ASSERT_TRUE(call("download", {{"rid", record["rid"]}, {"onEvent", "updater://progress/1"}}).ok);
  // download alone leaves the program untouched; only install replaces it.
  EXPECT_EQ(read_file(program_), kOldProgram);
  ASSERT_TRUE(call("install", {{"rid", record["rid"]}}).ok);
  EXPECT_EQ(read_file(program_), kNewProgram);
}

TEST_F(UpdaterTest, RefusedUpdatesReplaceNothing) {
  const auto other_key = SigningKey::make();
  const std::string good = key_.sign(kNewProgram, signed_for("1.2.0"));
  // The old release's signature is valid, but its comment names 1.0.0 while the manifest claims
  // 9.9.9.
  const std::string old_release = "#!/bin/sh\necho 1.0.0, signed long ago\n";
  const auto named = [&](const std::string& comment) {
    return key_.sign(kNewProgram, {.prehashed = true, .trusted_comment = comment, .shown_comment = ""});
  };
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"a tampered artifact", [&] { offer("1.2.0", std::string(kNewProgram) + "#", good); }},
      {"a tampered trusted comment",
       [&] { offer("1.2.0", kNewProgram, key_.sign(kNewProgram, {.prehashed = true, .trusted_comment = "timestamp:1\tfile:app", .shown_comment = "timestamp:1\tfile:other"})); }},
      {"a signature by another key", [&] { offer("1.2.0", kNewProgram, other_key.sign(kNewProgram, signed_for("1.2.0"))); }},
      {"a signed older release under a higher manifest version",
       [&] { offer("9.9.9", old_release, key_.sign(old_release, signed_for("1.0.0"))); }},
      {"a signature for another platform", [&] { offer("1.2.0", kNewProgram, key_.sign(kNewProgram, signed_for("1.2.0", "windows-x86_64"))); }},
      {"a comment naming no version", [&] { offer("1.2.0", kNewProgram, named("timestamp:1\tfile:lumenhold-drive-1.2.0")); }},
      {"a comment naming the version twice",
       [&] { offer("1.2.0", kNewProgram, named("version:1.2.0\tversion:1.0.0\ttarget:" + std::string(update_target()))); }},
      {"a comment naming a longer version",
       [&] { offer("1.2.0", kNewProgram, named("version:1.2.0-rc.1\ttarget:" + std::string(update_target()))); }},
      {"an artifact announced larger than an update may be",
       [&] {
         offer("1.2.0", kNewProgram, good);
         // The announced 300000000 bytes exceed the update size limit, though only the short body
         // is sent.
         host_.set_raw("/dl/drive/app", "HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\nConnection: close\r\n\r\n" +
                                            std::string(kNewProgram));
       }},
      {"a manifest for another platform", [&] { offer("1.2.0", kNewProgram, good, "windows-x86_64"); }},
      {"a cut download",
       [&] {
         offer("1.2.0", kNewProgram, good);
         // Only 10 bytes of the announced body are sent before the connection closes.
         host_.serve_cut("/dl/drive/app", kNewProgram, 10);
       }},
      {"an unreadable signature", [&] { offer("1.2.0", kNewProgram, "bm90IGEgc2lnbmF0dXJl"); }},
      {"a missing artifact",
       [&] {
         offer("1.2.0", kNewProgram, good);
         host_.serve_body("/dl/drive/app", "gone", 404);
       }},
  };
  // Every refusal must leave the old program, no stray file beside it, and no recorded install.
  for (const auto& refused : cases) {
    refused.arrange();
    const auto outcome = check_and_install();
    EXPECT_FALSE(outcome.ok) << refused.what;
    EXPECT_EQ(read_file(program_), kOldProgram) << refused.what;
    EXPECT_THAT(folder_entries(), ::testing::ElementsAre("lumenhold-drive")) << refused.what;
    EXPECT_FALSE(installed_program(*state_)) << refused.what;
  }
}

TEST_F(UpdaterTest, WithoutAKeyEveryUpdateIsRefused) {
  offer("1.2.0", kNewProgram, key_.sign(kNewProgram, signed_for("1.2.0")));
  const auto record = call("check");
  ASSERT_TRUE(record.ok);
  // The key is cleared after a successful check. The rid from that check is then refused, and so
  // is a new check.
  state_->config.pubkey.clear();
  const auto refused = call("download_and_install", {{"rid", nlohmann::json::parse(record.json)["rid"]}});
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.json, ::testing::HasSubstr("no update signing key"));
  EXPECT_FALSE(call("check").ok);
  EXPECT_EQ(read_file(program_), kOldProgram);
}

TEST_F(UpdaterTest, OnlyOffersTheHostReadItselfCanBeInstalled) {
  // rid 99 was never issued by a check, and a bare URL instead of a rid is not accepted.
  EXPECT_FALSE(call("download_and_install", {{"rid", 99}}).ok);
  EXPECT_FALSE(call("download_and_install", {{"url", host_.url("/dl/drive/app")}}).ok);
  EXPECT_EQ(read_file(program_), kOldProgram);
}

}  // namespace
}  // namespace lumen
