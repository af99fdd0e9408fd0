// The adapter under libfuse's own request handling, fed requests by a kernel of the test's own:
// orders of requests the kernel rarely makes (a caller giving up on an open while another
// program removes the file) come out the same every run, and no mount is needed.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <gtest/gtest.h>
#include <linux/fuse.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drivehost/recording_drive.hpp"
#include "src/drivehost/drive_host.hpp"
#include "src/drivehost/fuse_operations.hpp"
#include "src/drivehost/serve_loop.hpp"

namespace lumen::testing {
namespace {

using namespace drivehost;

struct Reply {
  int error = 0;
  std::vector<char> body;
};

class FakeKernel;
FakeKernel* kernel_in_use = nullptr;  // libfuse's channel calls carry no pointer of ours

// Sends requests to libfuse as the kernel does, each served by serve_request on the calling
// thread, and takes libfuse's replies from its channel.
class FakeKernel {
 public:
  explicit FakeKernel(FileSystem& fs) {
    char program[] = "lumenhold";
    char option_flag[] = "-o";
    std::string options = "max_read=" + std::to_string(kMaxReadBytes);
    char* argv[] = {program, option_flag, options.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    fuse_ = fuse_new(&args, &drive_operations(), sizeof(fuse_operations), &fs);
    fuse_opt_free_args(&args);
    static const fuse_custom_io channel{.writev = on_reply, .read = nullptr_read, .splice_receive = nullptr,
                                        .splice_send = nullptr};
    kernel_in_use = this;
    fuse_session_custom_io(fuse_get_session(fuse_), &channel, ::eventfd(0, EFD_CLOEXEC));
    fuse_init_in init{};
    init.major = FUSE_KERNEL_VERSION;
    init.minor = 31;
    init.max_readahead = 128 * 1024;
    send(FUSE_INIT, 0, bytes_of(init));
  }
  ~FakeKernel() {
    fuse_destroy(fuse_);
    kernel_in_use = nullptr;
  }

  template <class Record>
  static std::string bytes_of(const Record& record, std::string_view name = {}) {
    std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
    if (!name.empty()) bytes.append(name).push_back('\0');
    return bytes;
  }

  // `meanwhile` runs, on a thread of its own, when libfuse is about to answer; the answer then
  // finds its caller gone, as when the program's open was interrupted.
  Reply send(std::uint32_t opcode, std::uint64_t node, const std::string& arguments,
             const std::function<void()>& meanwhile = {}) {
    std::vector<char> request(sizeof(fuse_in_header) + arguments.size());
    fuse_in_header header{};
    header.len = static_cast<std::uint32_t>(request.size());
    header.opcode = opcode;
    header.nodeid = node;
    header.uid = ::getuid();
    header.gid = ::getgid();
    header.pid = static_cast<std::uint32_t>(::getpid());
    {
      const std::lock_guard lock(mutex_);
      header.unique = next_unique_++;
      if (meanwhile) given_up_[header.unique] = meanwhile;
    }
    std::memcpy(request.data(), &header, sizeof header);
    std::memcpy(request.data() + sizeof header, arguments.data(), arguments.size());
    fuse_buf buffer{};
    buffer.size = request.size();
    buffer.mem = request.data();
    serve_request(fuse_get_session(fuse_), buffer);
    const std::lock_guard lock(mutex_);
    return replies_[header.unique];
  }

  std::uint64_t lookup(std::uint64_t folder, std::string_view name) {
    const Reply reply = send(FUSE_LOOKUP, folder, std::string(name) + '\0');
    if (reply.error != 0 || reply.body.size() < sizeof(fuse_entry_out)) return 0;
    return reinterpret_cast<const fuse_entry_out*>(reply.body.data())->nodeid;
  }

 private:
  static ssize_t nullptr_read(int, void*, size_t, void*) { return 0; }

  static ssize_t on_reply(int, iovec* pieces, int count, void*) {
    std::vector<char> whole;
    for (int i = 0; i < count; ++i) {
      const char* start = static_cast<const char*>(pieces[i].iov_base);
      whole.insert(whole.end(), start, start + pieces[i].iov_len);
    }
    fuse_out_header header{};
    std::memcpy(&header, whole.data(), sizeof header);
    FakeKernel& kernel = *kernel_in_use;
    std::function<void()> meanwhile;
    {
      const std::lock_guard lock(kernel.mutex_);
      if (const auto found = kernel.given_up_.find(header.unique); found != kernel.given_up_.end()) {
        meanwhile = std::move(found->second);
        kernel.given_up_.erase(found);
      }
    }
    if (meanwhile) {
      std::thread(meanwhile).join();
      errno = ENOENT;
      return -1;
    }
    const std::lock_guard lock(kernel.mutex_);
    kernel.replies_[header.unique] = {header.error, std::vector<char>(whole.begin() + sizeof header, whole.end())};
    return static_cast<ssize_t>(whole.size());
  }

  struct fuse* fuse_ = nullptr;
  std::mutex mutex_;
  std::uint64_t next_unique_ = 1;
  std::map<std::uint64_t, std::function<void()>> given_up_;
  std::map<std::uint64_t, Reply> replies_;
};

class LibfuseRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = std::make_unique<RecordingDrive>();
    drive = context.get();
    auto made = create_drive_host(recording_volume_params(), table, std::move(context));
    ASSERT_TRUE(made.has_value());
    host = std::move(*made);
    kernel = std::make_unique<FakeKernel>(host->file_system);
  }
  void TearDown() override { kernel.reset(); }

  long closes_of(const std::string& name) {
    const std::lock_guard lock(drive->mutex);
    return std::count(drive->log.begin(), drive->log.end(), "Close " + name);
  }
  std::size_t hidden_files() {
    const std::lock_guard lock(host->file_system.hidden_files_mutex);
    return host->file_system.hidden_files.size();
  }

  FileSystemInterface table = recording_interface();
  RecordingDrive* drive = nullptr;
  std::unique_ptr<DriveHost> host;
  std::unique_ptr<FakeKernel> kernel;
};

constexpr std::uint64_t kRoot = FUSE_ROOT_ID;

// A creation whose caller gave up on it while another program removed the new file: libfuse
// releases the file at once and, since it had hidden it, removes it by the name it was created
// under. The removal lets the handle kept for the hidden file go, and removes nothing by that
// name, where another program's file may stand by then.
TEST_F(LibfuseRequestsTest, ACreationGivenUpOnAfterItsFileWasRemovedLetsTheKeptHandleGoAndRemovesNothingElse) {
  fuse_create_in create{};
  create.flags = O_CREAT | O_WRONLY;
  create.mode = S_IFREG | 0644;
  const Reply reply = kernel->send(FUSE_CREATE, kRoot, FakeKernel::bytes_of(create, "new.txt"), [&] {
    const Reply removed = kernel->send(FUSE_UNLINK, kRoot, std::string("new.txt") + '\0');
    EXPECT_EQ(removed.error, 0);
    EXPECT_EQ(hidden_files(), 1u);
    const std::lock_guard lock(drive->mutex);
    drive->nodes[u"\\new.txt"] = {.directory = false, .content = "another program's"};
  });
  EXPECT_EQ(reply.body.size(), 0u);
  EXPECT_EQ(hidden_files(), 0u);
  EXPECT_EQ(closes_of("\\new.txt"), 2) << "the creation's handle and the one kept while it was hidden";
  const std::lock_guard lock(drive->mutex);
  ASSERT_TRUE(drive->nodes.contains(u"\\new.txt"));
  EXPECT_EQ(drive->nodes[u"\\new.txt"].content, "another program's");
}

// Held inside an attribute request of a removed open file (asked by its hidden name, as a stat of
// /proc/<pid>/fd/<n> does), the kept handle outlives the file's last release beside it, and is
// closed once that request is done with it.
std::mutex gate_mutex;
std::condition_variable gate_changed;
bool gate_armed = false;
bool gate_reached = false;
bool gate_open = false;

TEST_F(LibfuseRequestsTest, AKeptHandleInUseOutlivesTheLastReleaseBesideIt) {
  const std::uint64_t node = kernel->lookup(kRoot, "hello.txt");
  ASSERT_NE(node, 0u);
  fuse_open_in open{};
  open.flags = O_RDONLY;
  const Reply opened = kernel->send(FUSE_OPEN, node, FakeKernel::bytes_of(open));
  ASSERT_EQ(opened.error, 0);
  const std::uint64_t fh = reinterpret_cast<const fuse_open_out*>(opened.body.data())->fh;
  ASSERT_EQ(kernel->send(FUSE_UNLINK, kRoot, std::string("hello.txt") + '\0').error, 0);
  ASSERT_EQ(hidden_files(), 1u);

  host->file_system.interface.GetFileInfo = [](FileSystem* fs, FileContext context, FileInfo* info) {
    std::unique_lock lock(gate_mutex);
    if (gate_armed) {
      gate_reached = true;
      gate_changed.notify_all();
      gate_changed.wait(lock, [] { return gate_open; });
    }
    lock.unlock();
    return recording_interface().GetFileInfo(fs, context, info);
  };
  {
    const std::lock_guard lock(gate_mutex);
    gate_armed = true;
  }
  Reply attributes;
  std::thread asking([&] { attributes = kernel->send(FUSE_GETATTR, node, FakeKernel::bytes_of(fuse_getattr_in{})); });
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate_changed.wait_for(lock, std::chrono::seconds(60), [] { return gate_reached; }));
  }
  const long closes_before = closes_of("\\hello.txt");
  fuse_release_in release{};
  release.fh = fh;
  EXPECT_EQ(kernel->send(FUSE_RELEASE, node, FakeKernel::bytes_of(release)).error, 0);
  const long closes_at_release = closes_of("\\hello.txt") - closes_before;
  {
    const std::lock_guard lock(gate_mutex);
    gate_open = true;
    gate_changed.notify_all();
  }
  asking.join();
  EXPECT_EQ(attributes.error, 0);
  EXPECT_EQ(closes_at_release, 1) << "only the released open's handle; the kept one is in use";
  EXPECT_EQ(closes_of("\\hello.txt") - closes_before, 2);
  EXPECT_EQ(hidden_files(), 0u);
}

}  // namespace
}  // namespace lumen::testing
