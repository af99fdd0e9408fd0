// The six transfer commands against the stand-in, called through the dispatcher so that the
// order of events and answers is the one the page sees.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "core/api_call.hpp"
#include "core/transfer/upload.hpp"
#include "platform/io_error.hpp"
#include "src/commands/dispatcher.hpp"
#include "src/syncfolder/sync_placement.hpp"
#include "support/event_recorder.hpp"
#include "support/host_env.hpp"
#include "support/service.hpp"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t MiB = 1'048'576;

using testing::RecordedEvent;

// Everything here is an "xfer-progress" event, or the answer the test added as "reply" or "reject".
bool is_event(const RecordedEvent& entry) { return entry.name == "xfer-progress"; }

bool is_final(const RecordedEvent& entry) { return is_event(entry) && entry.json()["state"] != "running"; }

std::size_t count_final(const std::vector<RecordedEvent>& entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), is_final));
}

class TransferCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testing::test_service().api_base;
    account_ = testing::create_account();
    // A sync download writes only into a sync folder, and the sync folders are HOME's.
    env_.set("HOME", dir_.path().string());
    sync_ = dir_.path() / "Lumenhold Drive";
    fs::create_directories(sync_);
  }
  void TearDown() override {
    // Let the runtime's and the transfers' own copies of the handle go before the core does,
    // so it is never torn down on one of its own threads.
    EXPECT_TRUE(testing::eventually([&] { return recorder_.sole_owner(); }));
  }

  // Dispatches one call; the answer joins the recorded events.
  void call(const std::string& cmd, json args) {
    auto sink = [write = recorder_.entry_writer()](bool ok, std::string text) {
      write(ok ? "reply" : "reject", std::move(text));
    };
    ASSERT_TRUE(command_dispatch(Invocation{cmd, std::move(args), recorder_.app(), Responder(sink)}));
  }
  // The answer of the one call made, waited for.
  RecordedEvent answer() {
    EXPECT_TRUE(recorder_.wait_until([](const auto& entries) {
      return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return !is_event(e); });
    }));
    for (auto& entry : recorder_.events()) {
      if (!is_event(entry)) return entry;
    }
    return {};
  }
  std::vector<json> events_of(const std::string& id) {
    std::vector<json> found;
    for (auto& entry : recorder_.events()) {
      if (is_event(entry) && entry.json()["id"] == id) found.push_back(entry.json());
    }
    return found;
  }
  // The last two entries: the final event of the transfer, then the answer.
  void expect_final_then_answer(const std::string& id, const json& final_event, const std::string& what,
                                const json& answer_value) {
    answer();
    auto entries = recorder_.events();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries.back().name, what);
    EXPECT_EQ(entries.back().json(), answer_value);
    const json last_event = entries[entries.size() - 2].json();
    EXPECT_EQ(last_event["id"], id);
    for (const auto& key : {"kind", "state", "done", "total", "error"}) {
      EXPECT_EQ(last_event[key], final_event[key]) << key;
    }
  }

  fs::path local_file(const std::string& name, std::size_t size, char fill = 'x') {
    const auto path = dir_.path() / name;
    testing::write_file(path, std::string(size, fill));
    return path;
  }
  // The sync commands send only files inside the sync folder.
  fs::path sync_file(const std::string& name, std::size_t size, char fill = 'x') {
    const auto path = sync_ / name;
    testing::write_file(path, std::string(size, fill));
    return path;
  }
  // A cloud file in the drive's root, made without the commands under test.
  std::string upload_directly(const fs::path& path) {
    auto uploaded = upload_file(base_, account_.token, path, path.filename().string(), std::nullopt, {});
    EXPECT_TRUE(uploaded);
    return uploaded ? uploaded->id : "";
  }
  json browse(const std::optional<std::string>& folder) {
    auto client = make_http_client();
    const std::string query = folder ? "/storage/browse?folderId=" + *folder : "/storage/browse";
    auto body = fetch_body(*client, api_request(HttpMethod::get, base_, query, bearer_value(account_.token)));
    EXPECT_TRUE(body);
    return body ? json::parse(*body) : json::object();
  }
  std::size_t requests(const std::string& method, const std::string& path_prefix) {
    std::size_t n = 0;
    for (const auto& entry : testing::request_log({.token = account_.token, .origin = "api"})) {
      if (entry.method == method && entry.path.starts_with("/api" + path_prefix)) ++n;
    }
    return n;
  }

  std::string base_;
  testing::Account account_;
  testing::TempDir dir_;
  testing::ScopedEnv env_;
  fs::path sync_;
  testing::EventRecorder recorder_;
};

TEST_F(TransferCommandsTest, UploadSyncResolvesRelDirFromTheRootOnEveryCall) {
  struct Case {
    const char* rel_dir;
    std::vector<std::string> folders;  // where the file must land, below the root
    std::size_t created;               // folders that did not exist before this call
  };
  // In this order: each call finds the folders that the ones before it made. "\" is a character
  // of a name, as on the disk: of the folders' and of the file's.
  const Case cases[] = {{"", {}, 0},
                        {".", {}, 0},
                        {"a", {"a"}, 1},
                        {"a/b\\c", {"a", "b\\c"}, 1},
                        {"a/b/c", {"a", "b", "c"}, 2},
                        {"a//b\\c/", {"a", "b\\c"}, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel_dir);
    recorder_.clear();
    testing::reset_log();
    const std::string name = "f\\" + std::to_string(n++) + ".txt";
    const auto path = sync_file(name, 1000);
    call("upload_sync", {{"token", account_.token}, {"absPath", path.string()}, {"relDir", c.rel_dir}, {"name", name}});
    const auto answered = answer();
    const json reply = answered.json();
    ASSERT_EQ(answered.name, "reply") << reply;
    ASSERT_TRUE(reply.is_string());
    expect_final_then_answer(
        "up:" + path.string(),
        {{"kind", "upload"}, {"state", "done"}, {"done", 1000}, {"total", 1000}, {"error", nullptr}}, "reply",
        reply);
    EXPECT_EQ(events_of("up:" + path.string()).front()["name"], name);

    // Nothing is remembered between calls: every folder is looked up again from the root.
    EXPECT_EQ(requests("GET", "/storage/browse"), c.folders.size());
    EXPECT_EQ(requests("POST", "/storage/folders"), c.created);
    std::optional<std::string> folder;
    for (const auto& component : c.folders) {
      const auto listing = browse(folder)["folders"];
      const auto found =
          std::find_if(listing.begin(), listing.end(), [&](const json& f) { return f["name"] == component; });
      ASSERT_NE(found, listing.end()) << component;
      folder = (*found)["id"].get<std::string>();
    }
    const auto files = browse(folder)["files"];
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const json& f) { return f["id"] == reply && f["name"] == name; }));
  }
}

// The file is opened before any request, so a file that is not there makes no folders.
TEST_F(TransferCommandsTest, AMissingLocalFileFailsWithIoBeforeAnyRequest) {
  const auto missing = (sync_ / "gone.txt").string();
  call("upload_sync", {{"token", account_.token}, {"absPath", missing}, {"relDir", "x/y"}, {"name", "gone.txt"}});
  expect_final_then_answer("up:" + missing,
                           {{"kind", "upload"}, {"state", "failed"}, {"done", 0}, {"total", 0}, {"error", "io"}},
                           "reject", "io");
  EXPECT_EQ(requests("POST", "/storage/folders"), 0u);
  EXPECT_EQ(requests("POST", "/storage/upload-url"), 0u);
  EXPECT_EQ(events_of("up:" + missing).size(), 1u);
}

TEST_F(TransferCommandsTest, UploadSyncRefusesDotAndDotDotFoldersInRelDir) {
  const auto path = sync_file("f.txt", 10);
  for (const char* rel_dir : {"..", "a/..", "../a", "a/../b", "a/./b", "./a"}) {
    SCOPED_TRACE(rel_dir);
    recorder_.clear();
    call("upload_sync", {{"token", account_.token}, {"absPath", path.string()}, {"relDir", rel_dir}, {"name", "f.txt"}});
    expect_final_then_answer("up:" + path.string(),
                             {{"kind", "upload"}, {"state", "failed"}, {"done", 0}, {"total", 0}, {"error", "io"}},
                             "reject", "io");
  }
  EXPECT_EQ(requests("GET", "/storage/browse"), 0u);
  EXPECT_EQ(requests("POST", "/storage/folders"), 0u);
  EXPECT_EQ(requests("POST", "/storage/upload-url"), 0u);
}

TEST_F(TransferCommandsTest, ARefusedTokenEndsEachAsyncCommandWithUnauthorized) {
  const auto path = sync_file("r.txt", 10);
  const std::string file_id = upload_directly(path);
  const std::string dest = (sync_ / "d.txt").string();
  const std::string bad = "not-a-token";
  struct Case {
    const char* cmd;
    json args;
    std::string id;
    const char* kind;
  };
  const Case cases[] = {
      {"download_sync",
       {{"token", bad}, {"fileId", file_id}, {"destPath", dest}, {"root", sync_.string()}},
       "dn:" + file_id,
       "download"},
      {"upload_sync",
       {{"token", bad}, {"absPath", path.string()}, {"relDir", "a"}, {"name", "r.txt"}},
       "up:" + path.string(),
       "upload"},
      {"upload_to_folder",
       {{"token", bad}, {"absPath", path.string()}, {"name", "r.txt"}},
       "up:" + path.string(),
       "upload"},
      {"replace_sync",
       {{"token", bad}, {"fileId", file_id}, {"absPath", path.string()}, {"name", "r.txt"}},
       "up:" + path.string(),
       "upload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    recorder_.clear();
    call(c.cmd, c.args);
    expect_final_then_answer(
        c.id, {{"kind", c.kind}, {"state", "failed"}, {"done", 0}, {"total", 0}, {"error", "unauthorized"}}, "reject",
        "unauthorized");
  }
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(TransferCommandsTest, ReplaceSyncEndsWithOneOfOneAfterItsRunningEvents) {
  const auto original = local_file("doc.bin", 10);
  const std::string file_id = upload_directly(original);
  const auto bigger = sync_file("new.bin", 3 * MiB + 5, 'y');
  call("replace_sync",
       {{"token", account_.token}, {"fileId", file_id}, {"absPath", bigger.string()}, {"name", "doc.bin"}});
  const std::string id = "up:" + bigger.string();
  expect_final_then_answer(id, {{"kind", "upload"}, {"state", "done"}, {"done", 1}, {"total", 1}, {"error", nullptr}},
                           "reply", nullptr);
  const auto events = events_of(id);
  ASSERT_GE(events.size(), 4u);  // at least 1, 2 and 3 MiB, the whole file, then the end
  EXPECT_EQ(events.front()["state"], "running");
  EXPECT_EQ(events.front()["name"], "doc.bin");
  EXPECT_EQ(events[events.size() - 2]["done"], 3 * MiB + 5);

  // The cloud file now holds the new content.
  const auto back = (sync_ / "back.bin").string();
  recorder_.clear();
  call("download_sync",
       {{"token", account_.token}, {"fileId", file_id}, {"destPath", back}, {"root", sync_.string()}});
  expect_final_then_answer("dn:" + file_id,
                           {{"kind", "download"}, {"state", "done"}, {"done", 1}, {"total", 1}, {"error", nullptr}},
                           "reply", answer().json());
  EXPECT_EQ(answer().json()["path"], back);
  EXPECT_EQ(testing::read_file(back), std::string(3 * MiB + 5, 'y'));
  EXPECT_EQ(events_of("dn:" + file_id).front()["name"], "back.bin");
}

// The sync uploads read only a file they reach from its sync folder without following a link:
// a link to a file elsewhere, or a link in place of a folder on the way, is refused like a path
// outside every sync folder, before any request and with no transfer shown. upload_to_folder
// sends what the user picked, links and all.
TEST_F(TransferCommandsTest, SyncUploadsNeverReadThroughALinkOrOutsideTheSyncFolder) {
  const std::string file_id = upload_directly(local_file("cloud.txt", 5, 'c'));
  const fs::path elsewhere = dir_.path() / "elsewhere";
  testing::write_file(elsewhere / "secret.txt", "outside");
  fs::create_directories(sync_ / "real");
  fs::create_symlink(elsewhere / "secret.txt", sync_ / "linked.txt");
  fs::create_directory_symlink(elsewhere, sync_ / "linkdir");
  fs::create_directory_symlink(elsewhere, sync_ / "real" / "linkdir");
  const auto plain = sync_file("real/plain.txt", 7, 'p');

  const auto upload_sync = [&](const fs::path& path) {
    return json{{"token", account_.token}, {"absPath", path.string()}, {"relDir", "a"}, {"name", "f.txt"}};
  };
  const auto replace_sync = [&](const fs::path& path) {
    return json{{"token", account_.token}, {"fileId", file_id}, {"absPath", path.string()}, {"name", "f.txt"}};
  };
  const std::pair<const char*, std::function<json(const fs::path&)>> commands[] = {{"upload_sync", upload_sync},
                                                                                  {"replace_sync", replace_sync}};
  const fs::path refused[] = {sync_ / "linked.txt", sync_ / "linkdir" / "secret.txt",
                              sync_ / "real" / "linkdir" / "secret.txt", elsewhere / "secret.txt"};
  for (const auto& [cmd, args] : commands) {
    for (const auto& path : refused) {
      SCOPED_TRACE(std::string(cmd) + " " + path.string());
      recorder_.clear();
      testing::reset_log();
      call(cmd, args(path));
      const auto answered = answer();
      EXPECT_EQ(answered.name, "reject");
      EXPECT_EQ(answered.json(), platform::io_error_text(EINVAL));
      EXPECT_TRUE(events_of("up:" + path.string()).empty());
      EXPECT_TRUE(testing::request_log({.token = account_.token, .origin = "api"}).empty());
    }
    SCOPED_TRACE(cmd);
    recorder_.clear();
    call(cmd, args(plain));
    EXPECT_EQ(answer().name, "reply");
    const auto events = events_of("up:" + plain.string());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["state"], "done");
  }

  recorder_.clear();
  const auto linked = (sync_ / "linked.txt").string();
  call("upload_to_folder", {{"token", account_.token}, {"absPath", linked}, {"name", "l.txt"}});
  EXPECT_EQ(answer().name, "reply");
}

// The sync uploads read the file they opened when they were called: a link put in place of it
// while the upload makes its folders and asks for an address is never followed. Another program
// swaps a link and the file at the name as fast as it can; every upload either is refused or
// sends the sync folder's own bytes.
TEST_F(TransferCommandsTest, ALinkSwappedInWhileASyncUploadRunsIsNeverSent) {
  const fs::path secret = dir_.path() / "elsewhere" / "secret.txt";
  testing::write_file(secret, "outside the sync folder");
  const fs::path plain = sync_file("real/plain.txt", 8, 'p');
  const fs::path link = sync_ / "real" / ".link";
  fs::create_symlink(secret, link);
  const std::string file_id = upload_directly(local_file("cloud.txt", 8, 'c'));
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) ASSERT_EQ(renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, plain.c_str(), RENAME_EXCHANGE), 0);
  });
  std::size_t uploaded = 0;
  for (int round = 0; round < 20; ++round) {
    recorder_.clear();
    call("upload_sync", {{"token", account_.token}, {"absPath", plain.string()}, {"relDir", "a/b"},
                         {"name", "f" + std::to_string(round) + ".txt"}});
    if (answer().name == "reply") ++uploaded;
    recorder_.clear();
    call("replace_sync", {{"token", account_.token}, {"fileId", file_id}, {"absPath", plain.string()}, {"name", "f.txt"}});
    answer();
  }
  stop = true;
  swapper.join();

  ASSERT_GT(uploaded, 0u);
  std::vector<json> sent = browse(std::nullopt)["files"].get<std::vector<json>>();
  const auto a = browse(std::nullopt)["folders"][0]["id"].get<std::string>();
  const auto b = browse(a)["folders"][0]["id"].get<std::string>();
  const json in_b = browse(b);
  for (const auto& file : in_b["files"]) sent.push_back(file);
  EXPECT_EQ(sent.size(), uploaded + 1);
  for (const auto& file : sent) EXPECT_EQ(file["size"], 8) << file["name"];
}

// A sync download reaches its file below the sync folder without following a link: a link to a
// folder elsewhere fails with io and leaves both sides as they were; a link or a folder in place
// of the file stays, and the bytes land beside it.
TEST_F(TransferCommandsTest, DownloadSyncNeverWritesThroughALinkOrAboveItsRoot) {
  const std::string file_id = upload_directly(local_file("cloud.txt", 5, 'c'));
  const fs::path root = sync_;
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(root / "real");
  fs::create_directories(elsewhere);
  testing::write_file(elsewhere / "f.txt", "outside");
  fs::create_directory_symlink(elsewhere, root / "linkdir");
  fs::create_symlink(elsewhere / "f.txt", root / "linked.txt");
  struct Case {
    fs::path dest;
    std::optional<fs::path> lands;  // where the bytes must be; none: nowhere, io
  };
  const Case cases[] = {
      {root / "linkdir" / "f.txt", std::nullopt},
      {root / "linkdir" / "new" / "g.txt", std::nullopt},
      {root / "linked.txt", root / "linked (cloud copy).txt"},
      {root / "real", root / "real (cloud copy)"},
      {root / ".." / "up.txt", std::nullopt},
      {root / "made" / "deep" / "h.txt", root / "made" / "deep" / "h.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest.string());
    recorder_.clear();
    call("download_sync",
         {{"token", account_.token}, {"fileId", file_id}, {"destPath", c.dest.string()}, {"root", root.string()}});
    if (c.lands) {
      const auto answered = answer();
      EXPECT_EQ(answered.name, "reply");
      EXPECT_EQ(answered.json()["path"], c.lands->string());
      EXPECT_EQ(testing::read_file(*c.lands), "ccccc");
    } else {
      expect_final_then_answer("dn:" + file_id,
                               {{"kind", "download"}, {"state", "failed"}, {"done", 0}, {"total", 0}, {"error", "io"}},
                               "reject", "io");
    }
  }
  EXPECT_EQ(testing::read_file(elsewhere / "f.txt"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(root / "linked.txt"));
  EXPECT_TRUE(fs::is_empty(root / "real"));
  EXPECT_FALSE(fs::exists(dir_.path() / "up.txt"));
}

// The page names the root, but only the sync folder the destination lies in is one: any other
// root (a folder outside, the sync folder's parent, the whole disk, another sync folder, a folder
// inside) is refused before any request, with nothing written and no transfer shown.
TEST_F(TransferCommandsTest, DownloadSyncRefusesARootThatIsNotTheSyncFolderOfItsDestination) {
  const std::string file_id = upload_directly(local_file("cloud.txt", 5, 'c'));
  const fs::path elsewhere = dir_.path() / "elsewhere";
  const fs::path dave = dir_.path() / "Lumenhold Drive (dave)";
  fs::create_directories(elsewhere);
  fs::create_directories(dave);
  struct Case {
    fs::path root;
    fs::path dest;
  };
  const Case refused[] = {
      {elsewhere, elsewhere / "f.txt"},
      {dir_.path(), dir_.path() / "f.txt"},
      {"/", dir_.path() / "g.txt"},
      {sync_ / "..", sync_ / ".." / "h.txt"},
      {sync_, dir_.path() / "i.txt"},
      {sync_, dave / "f.txt"},
      {sync_ / "sub", sync_ / "sub" / "f.txt"},
  };
  testing::reset_log();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.root.string() + " " + c.dest.string());
    recorder_.clear();
    call("download_sync",
         {{"token", account_.token}, {"fileId", file_id}, {"destPath", c.dest.string()}, {"root", c.root.string()}});
    const auto answered = answer();
    EXPECT_EQ(answered.name, "reject");
    EXPECT_EQ(answered.json(), platform::io_error_text(EINVAL));
    EXPECT_TRUE(events_of("dn:" + file_id).empty());
    EXPECT_FALSE(fs::exists(c.dest));
  }
  EXPECT_TRUE(testing::request_log({.token = account_.token, .origin = "api"}).empty());

  // The sync folder named with a trailing "/", and an account's folder beside it, are roots.
  const Case taken[] = {{sync_.string() + "/", sync_ / "a.txt"}, {dave, dave / "b.txt"}};
  for (const auto& c : taken) {
    SCOPED_TRACE(c.root.string());
    recorder_.clear();
    call("download_sync",
         {{"token", account_.token}, {"fileId", file_id}, {"destPath", c.dest.string()}, {"root", c.root.string()}});
    EXPECT_EQ(answer().name, "reply");
    EXPECT_EQ(testing::read_file(c.dest), "ccccc");
  }
}

// Installed for one test: acts inside the placement, after the body has arrived and before the
// destination is checked.
class PlacementHook {
 public:
  explicit PlacementHook(std::function<void()> act) { set_placement_hook_for_tests(std::move(act)); }
  PlacementHook(const PlacementHook&) = delete;
  PlacementHook& operator=(const PlacementHook&) = delete;
  ~PlacementHook() { set_placement_hook_for_tests({}); }
};

void set_mtime(const fs::path& path, timespec mtime) {
  const timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file's whole stamp as the page names it, from its status.
json stamp_json(const struct stat& status) {
  return {{"size", status.st_size},
          {"mtime", status.st_mtim.tv_sec},
          {"mtimeNs", status.st_mtim.tv_nsec},
          {"ctime", status.st_ctim.tv_sec},
          {"ctimeNs", status.st_ctim.tv_nsec},
          {"ino", std::to_string(status.st_ino)}};
}

// Every plain file of a folder with its bytes.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename()] = testing::read_file(entry.path());
  }
  return files;
}

// The engine listed X.txt (or nothing there) and decided the cloud's version may take its place;
// the user may change it until the very last moment, which the hook stands for. Only the file as
// listed is replaced: anything else there stays, and the cloud's bytes land beside it.
TEST_F(TransferCommandsTest, DownloadSyncReplacesOnlyWhatTheEngineListedAndOtherwiseLandsBeside) {
  const std::string file_id = upload_directly(local_file("cloud.txt", 5, 'c'));
  const std::string cloud(5, 'c');
  using Act = std::function<void(const fs::path&)>;
  const Act nothing = [](const fs::path&) {};
  const Act listed_file = [](const fs::path& dest) {
    testing::write_file(dest, "local");
    set_mtime(dest, {1'700'000'000, 100});
  };
  const json listed = {{"size", 5}, {"mtime", 1'700'000'000}, {"mtimeNs", 100}};
  // The same size within the same second: only the nanoseconds tell.
  const Act edit = [](const fs::path& dest) {
    testing::write_file(dest, "LOCAL");
    set_mtime(dest, {1'700'000'000, 200});
  };
  const Act older_copy = [&](const fs::path& dest) {
    listed_file(dest);
    testing::write_file(dest.parent_path() / "X (cloud copy).txt", "older");
  };
  // The same size and, put back by the program that saved it, the same time as listed.
  const Act edit_with_time_put_back = [&](const fs::path& dest) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later tick of the file clock
    testing::write_file(dest, "LOCAL");
    set_mtime(dest, {1'700'000'000, 100});
  };
  const Act every_copy = [](const fs::path& dest) {
    testing::write_file(dest, "mine");
    for (int n = 1; n <= 1000; ++n) testing::write_file(dest.parent_path() / cloud_copy_name("X.txt", n), "older");
  };
  struct Case {
    const char* name;
    Act before;
    json expected;
    Act in_hook;
    const char* lands;                      // where the cloud's bytes must be; empty: nowhere, io
    std::optional<std::string> dest_holds;  // X.txt afterwards; none: a folder
    bool whole_stamp = false;               // expected is the file's whole stamp as listed
  };
  const Case cases[] = {
      {"listed and unchanged", listed_file, listed, nothing, "X.txt", cloud},
      {"nothing there, as listed", nothing, nullptr, nothing, "X.txt", cloud},
      {"edited after the listing", listed_file, listed, edit, "X (cloud copy).txt", "LOCAL"},
      {"deleted after the listing", listed_file, listed, [](const fs::path& dest) { fs::remove(dest); }, "X.txt", cloud},
      {"made after the listing", nothing, nullptr, [](const fs::path& dest) { testing::write_file(dest, "mine"); },
       "X (cloud copy).txt", "mine"},
      {"a folder", [](const fs::path& dest) { fs::create_directory(dest); }, nullptr, nothing, "X (cloud copy).txt",
       std::nullopt},
      {"swapped for a folder", listed_file, listed,
       [](const fs::path& dest) {
         fs::remove(dest);
         fs::create_directory(dest);
       },
       "X (cloud copy).txt", std::nullopt},
      {"the first copy name taken", older_copy, listed, edit, "X (cloud copy 2).txt", "LOCAL"},
      {"every copy name taken", every_copy, nullptr, nothing, "", "mine"},
      {"listed with its whole stamp and unchanged", listed_file, nullptr, nothing, "X.txt", cloud, true},
      {"edited with its time put back", listed_file, nullptr, edit_with_time_put_back, "X (cloud copy).txt", "LOCAL",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.clear();
    const fs::path root = sync_ / ("case" + std::to_string(n++));
    const fs::path dest = root / "X.txt";
    fs::create_directories(root);
    c.before(dest);
    json expected = c.expected;
    if (c.whole_stamp) {
      struct stat listed_status {};
      ASSERT_EQ(stat(dest.c_str(), &listed_status), 0);
      expected = stamp_json(listed_status);
    }
    const auto before = [&] {
      auto files = files_in(root);
      files.erase("X.txt");
      return files;
    }();
    const PlacementHook hook([&] { c.in_hook(dest); });
    call("download_sync", {{"token", account_.token},
                           {"fileId", file_id},
                           {"destPath", dest.string()},
                           {"root", sync_.string()},
                           {"expected", expected}});
    const auto answered = answer();
    if (*c.lands == '\0') {
      EXPECT_EQ(answered.name, "reject");
      EXPECT_EQ(answered.json(), "io");
    } else {
      // The answer names where the bytes are, with the stamp the placed file has there.
      const fs::path lands = root / c.lands;
      EXPECT_EQ(answered.name, "reply");
      EXPECT_EQ(testing::read_file(lands), cloud);
      struct stat status {};
      EXPECT_EQ(stat(lands.c_str(), &status), 0);
      json placed = stamp_json(status);
      placed["path"] = lands.string();
      EXPECT_EQ(answered.json(), placed);
    }
    if (c.dest_holds) {
      EXPECT_EQ(testing::read_file(dest), *c.dest_holds);
    } else {
      EXPECT_TRUE(fs::is_directory(dest));
    }
    // Nothing else was replaced or made, and no temporary file is left.
    auto after = files_in(root);
    after.erase("X.txt");
    after.erase(c.lands);
    EXPECT_EQ(after, before);
  }
}

TEST_F(TransferCommandsTest, UploadToFolderTakesAnAbsentOrNullFolderAsTheRoot) {
  const auto path = local_file("top.txt", 7);
  auto client = make_http_client();
  auto created = fetch_body(*client, api_request(HttpMethod::post, base_, "/storage/folders",
                                                 bearer_value(account_.token), R"({"name":"In","parentId":null})"));
  ASSERT_TRUE(created);
  const std::string folder = json::parse(*created)["id"];

  const json absent = {{"token", account_.token}, {"absPath", path.string()}, {"name", "top.txt"}};
  json null_folder = absent;
  null_folder["folderId"] = nullptr;
  json in_folder = absent;
  in_folder["folderId"] = folder;
  for (const auto& args : {absent, null_folder, in_folder}) {
    recorder_.clear();
    call("upload_to_folder", args);
    expect_final_then_answer("up:" + path.string(),
                             {{"kind", "upload"}, {"state", "done"}, {"done", 7}, {"total", 7}, {"error", nullptr}},
                             "reply", answer().json());
  }
  EXPECT_EQ(browse(std::nullopt)["files"].size(), 2u);
  EXPECT_EQ(browse(folder)["files"].size(), 1u);
}

TEST_F(TransferCommandsTest, DownloadToAnswersBeforeTheFirstByte) {
  const auto path = local_file("slow.bin", 2000);
  const std::string file_id = upload_directly(path);
  testing::add_fault({{"path", "/api/storage/files/*/download-url"}, {"delayMs", 1500}, {"token", account_.token}});
  const auto dest = dir_.path() / "saved" / "slow copy.bin";
  call("download_to", {{"token", account_.token}, {"fileId", file_id}, {"destPath", dest.string()}});
  // The dispatch has already answered, and nothing of the transfer has happened yet.
  auto entries = recorder_.events();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "reply");
  EXPECT_EQ(entries[0].json(), nullptr);

  ASSERT_TRUE(recorder_.wait_until([](const auto& e) { return count_final(e) == 1; }));
  const auto events = events_of("dn:" + file_id);
  ASSERT_EQ(events.size(), 2u);  // running at 2000 of 2000, then the end
  EXPECT_EQ(events[0]["done"], 2000);
  EXPECT_EQ(
      events[1],
      json::parse(R"({"id":"dn:)" + file_id +
                  R"(","name":"slow copy.bin","kind":"download","done":1,"total":1,"state":"done","error":null})"));
  EXPECT_EQ(testing::read_file(dest), std::string(2000, 'x'));
}

TEST_F(TransferCommandsTest, DownloadToReportsAFailureOnlyThroughTheEvent) {
  const auto dest = (dir_.path() / "never.bin").string();
  call("download_to", {{"token", account_.token}, {"fileId", "no-such-file"}, {"destPath", dest}});
  ASSERT_TRUE(recorder_.wait_until([](const auto& e) { return count_final(e) == 1; }));
  const auto entries = recorder_.events();
  EXPECT_EQ(entries.front().name, "reply");
  EXPECT_EQ(entries.back().json()["state"], "failed");
  EXPECT_EQ(entries.back().json()["error"], "server");
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(TransferCommandsTest, UploadPathsStartsEveryPathAndAFolderFailsWithIoAlone) {
  const auto small = local_file("one.txt", 300);
  const auto empty = local_file("empty.txt", 0);
  const auto folder = dir_.path() / "sub";
  fs::create_directories(folder);
  call(
      "upload_paths",
      {{"token", account_.token}, {"paths", {small.string(), folder.string(), empty.string()}}, {"folderId", nullptr}});
  // The answer and the threads' first events race; what matters is one null answer.
  ASSERT_TRUE(recorder_.wait_until([](const auto& e) { return count_final(e) == 3; }));
  const auto replies = recorder_.named("reply");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies.front().json(), nullptr);

  auto states = [&](const fs::path& path) {
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, json>> out;
    for (const auto& e : events_of("up:" + path.string())) {
      EXPECT_EQ(e["name"], path.filename().string());
      out.emplace_back(e["state"], e["done"], e["total"], e["error"]);
    }
    return out;
  };
  using States = decltype(states(small));
  EXPECT_EQ(states(small), (States{{"running", 0, 0, nullptr},
                                   {"running", 300, 300, nullptr},
                                   {"running", 300, 300, nullptr},
                                   {"done", 300, 300, nullptr}}));
  EXPECT_EQ(states(folder), (States{{"running", 0, 0, nullptr}, {"failed", 0, 0, "io"}}));
  EXPECT_EQ(states(empty), (States{{"running", 0, 0, nullptr}, {"running", 0, 0, nullptr}, {"done", 0, 0, nullptr}}));
  EXPECT_EQ(browse(std::nullopt)["files"].size(), 2u);

  recorder_.clear();
  call("upload_paths", {{"token", account_.token}, {"paths", json::array()}});
  EXPECT_EQ(recorder_.events().size(), 1u);
}

// "\\" and ":" are characters of a Linux file name like any other.
TEST_F(TransferCommandsTest, UploadPathsNamesEachFileByItsWholeLastComponent) {
  const auto backslash = local_file("a\\b.txt", 10);
  const auto colon = local_file("x:", 20);
  call("upload_paths", {{"token", account_.token}, {"paths", {backslash.string(), colon.string()}}});
  ASSERT_TRUE(recorder_.wait_until([](const auto& e) { return count_final(e) == 2; }));
  EXPECT_EQ(events_of("up:" + backslash.string()).back()["name"], "a\\b.txt");
  EXPECT_EQ(events_of("up:" + colon.string()).back()["name"], "x:");
  const json root = browse(std::nullopt);
  std::set<std::string> names;
  for (const auto& file : root["files"]) names.insert(file["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"a\\b.txt", "x:"}));
}

}  // namespace
}  // namespace lumen
