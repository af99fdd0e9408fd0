/*
 * Streams a file as a request body of fixed length, counting and reporting each read.
 */
#include "core/transfer/progress_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumen {

std::expected<std::size_t, ErrorKind> ProgressReader::read(std::span<char> buffer) {
  // min keeps left at 0 instead of wrapping if done_ ever passed total_.
  const std::uint64_t left = total_ - std::min(done_, total_);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left));
  // With nothing left to hand out, 0 marks the end without touching the file.
  if (wanted == 0) return 0;
  ssize_t got = 0;
  do {
    got = ::read(file_.get(), buffer.data(), wanted);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // A read error, or the end of a file that has shrunk below the declared size.
    failed_ = true;
    return std::unexpected(ErrorKind::io);
  }
  done_ += static_cast<std::uint64_t>(got);
  report(on_progress_, done_, total_);
  return static_cast<std::size_t>(got);
}

StreamedBody ProgressReader::body() {
  return StreamedBody{total_, [this](std::span<char> buffer) -> std::optional<std::size_t> {
                        const auto got = read(buffer);
                        // The reader's error becomes nullopt for the body's consumer; failed_
                        // stays set for put_attempt to check.
                        if (!got) return std::nullopt;
                        return *got;
                      }};
}

bool ProgressReader::finished_whole() const { return !failed_ && done_ == total_ && !has_bytes_from(file_, total_); }

}  // namespace lumen
