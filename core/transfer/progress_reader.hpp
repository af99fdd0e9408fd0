#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "core/error_kind.hpp"
#include "core/http_client.hpp"
#include "core/transfer/local_source.hpp"
#include "core/transfer/progress.hpp"

namespace lumen {

// The body of one PUT attempt, streamed from an open file. Every non-empty read is counted and
// reported as (done, total).
//
// The request declares total bytes, so the reader hands out exactly that many: a file that ends
// early fails the read instead of leaving the receiver waiting for bytes that never come, and
// bytes past total are never sent. finished_whole() then tells whether the file still ends at
// total, so a file that changed size during the upload is never confirmed.
class ProgressReader {
 public:
  ProgressReader(const ProgressFn& on_progress, FileHandle file, std::uint64_t total)
      : on_progress_(on_progress), file_(std::move(file)), total_(total) {}
  ProgressReader(const ProgressReader&) = delete;
  ProgressReader& operator=(const ProgressReader&) = delete;

  // Bytes placed in the buffer, 0 at the end, or io when the file cannot be read or ends early.
  std::expected<std::size_t, ErrorKind> read(std::span<char> buffer);

  // The reader as the body source of a request; it must outlive the request.
  StreamedBody body();

  // True when no read failed, all total bytes were handed out and the file holds nothing more.
  bool finished_whole() const;
  bool failed() const { return failed_; }
  std::uint64_t done() const { return done_; }

 private:
  const ProgressFn& on_progress_;
  FileHandle file_;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  bool failed_ = false;
};

}  // namespace lumen
