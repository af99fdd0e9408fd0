/*
 * Tests how transfer progress reaches the app as "xfer-progress" events. Each test builds a
 * Recorder whose AppCore hands every emitted event to a lambda, and drives emit_progress or
 * emit_download_progress with a transfer context. The expected event lists show the throttling: an
 * event at each MiB boundary crossed, at every completion, and none while a restarted transfer is
 * still below the last reported point. The last tests pin the JSON wire form, the state names and
 * how transfer_display_name shortens a path.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "src/transfers/progress.hpp"

namespace lumen {
namespace {

// Collects the "xfer-progress" payloads as (done, total) pairs.
struct Recorder {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events;
  std::vector<std::string> payloads;
  // The lambda fails the test on any event name other than "xfer-progress", keeps the raw payload
  // for exact wire checks and parses done and total into events.
  AppHandle app{std::make_shared<AppCore>(
      [this](const std::string& event, const std::string& payload) {
        EXPECT_EQ(event, "xfer-progress");
        payloads.push_back(payload);
        auto parsed = nlohmann::json::parse(payload);
        events.emplace_back(parsed["done"].get<std::uint64_t>(), parsed["total"].get<std::uint64_t>());
      },
      1)};
};

constexpr std::uint64_t MiB = 1'048'576;

TEST(ProgressTest, UploadEmitsEachMibAndEveryCompletion) {
  Recorder recorder;
  XferProgressCtx ctx{recorder.app, "up:/a", "a", 0};
  const std::uint64_t size = 3 * MiB + MiB / 2;
  // Worked numbers: size is 3670016, which is 56 steps of 65536, so the loop hits MiB, 2 MiB and 3
  // MiB and then lands exactly on size, giving four events before the confirmation.
  for (std::uint64_t done = 65536; done <= size; done += 65536) emit_progress(ctx, done, size);
  emit_progress(ctx, size, size);  // the confirmation
  // The repeated {size, size} shows a completion is reported again even when the same numbers were
  // just sent.
  EXPECT_EQ(recorder.events, (decltype(recorder.events){{MiB, size}, {2 * MiB, size}, {3 * MiB, size}, {size, size},
                                                         {size, size}}));
  EXPECT_EQ(recorder.payloads[0],
            R"({"id":"up:/a","name":"a","kind":"upload","done":1048576,"total":3670016,"state":"running","error":null})");
}

TEST(ProgressTest, EmptyUploadEmitsAtZeroAndDownloadsWithoutLengthOnlyByMib) {
  Recorder upload;
  XferProgressCtx up{upload.app, "up:/e", "e", 0};
  emit_progress(up, 0, 0);
  emit_progress(up, 0, 0);
  // An upload of zero bytes counts as complete at 0/0, and both calls emit.
  EXPECT_EQ(upload.events.size(), 2u);

  Recorder download;
  XferProgressCtx dn{download.app, "dn:1", "f", 0};
  for (std::uint64_t done = 65536; done <= 2 * MiB + 10; done += 65536) emit_download_progress(dn, done, 0);
  emit_download_progress(dn, 0, 0);
  // With total 0 (length unknown), only MiB crossings emit: the loop stops at 2 MiB, and the
  // closing call with done 0 adds nothing.
  EXPECT_EQ(download.events, (decltype(download.events){{MiB, 0}, {2 * MiB, 0}}));
}

TEST(ProgressTest, ARetryRestartingFromZeroStaysQuietUntilItPassesTheLastEvent) {
  Recorder recorder;
  XferProgressCtx ctx{recorder.app, "dn:1", "f", 0};
  const std::uint64_t size = 10 * MiB;
  emit_download_progress(ctx, 2 * MiB, size);
  for (std::uint64_t done = 65536; done <= 3 * MiB; done += 65536) emit_download_progress(ctx, done, size);
  // After 2 MiB was reported, the restart from 64 KiB stays silent through 2 MiB and speaks again
  // only at 3 MiB.
  EXPECT_EQ(recorder.events, (decltype(recorder.events){{2 * MiB, size}, {3 * MiB, size}}));

  Recorder small;
  XferProgressCtx one{small.app, "dn:2", "g", 0};
  emit_download_progress(one, 1000, 2000);
  emit_download_progress(one, 2000, 2000);
  // 1000 of 2000 crosses no MiB and is not complete, so only the completing call emits.
  EXPECT_EQ(small.events, (decltype(small.events){{2000, 2000}}));
}

TEST(ProgressTest, FinalEventWireFormAndStateNames) {
  EXPECT_EQ(xfer_state_name(XferState::running), "running");
  EXPECT_EQ(xfer_state_name(XferState::failed), "failed");
  XferProgress failed{"up:/x", "x", "upload", 0, 0, XferState::failed, "quota_exceeded"};
  EXPECT_EQ(xfer_progress_json(failed).dump(),
            R"({"id":"up:/x","name":"x","kind":"upload","done":0,"total":0,"state":"failed","error":"quota_exceeded"})");
}

TEST(ProgressTest, DisplayNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/a/report.pdf", "report.pdf"}, {"/home/a/a\\b.txt", "a\\b.txt"}, {"C:\\Users\\b.txt", "C:\\Users\\b.txt"},
      {"/home/a/x:", "x:"},                 {"x:", "x:"},                   {"/home/a/dir/", "dir"},
      {"/home/a/dir/.", "dir"},             {"plain", "plain"},             {"/", "/"},
      {"/home/..", "/home/.."},             {"/x/\xff.bin", "/x/\xff.bin"}, {"", ""}};
  // As the cases show, the last component comes back for a plain path, and a trailing slash or "."
  // is dropped. A backslash is not a separator. "/", a path ending in "..", the path with a raw
  // 0xff byte and the empty string all come back unchanged.
  for (const auto& [path, name] : cases) EXPECT_EQ(transfer_display_name(path), name) << path;
}

}  // namespace
}  // namespace lumen
