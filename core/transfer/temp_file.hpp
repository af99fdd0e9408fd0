#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "core/transfer/local_source.hpp"

namespace lumen {

// A download's temporary file beside its destination: dest's full name, a random part and
// ".lhpart". Each call has its own name, so downloads to one destination never write into each
// other's bytes. The file is removed when the object goes unless it was moved into place.
// A failure is the errno of the call that failed, so a full disk can be told from other trouble.
class TempFile {
 public:
  static std::expected<TempFile, int> beside(const std::filesystem::path& dest);

  TempFile(TempFile&& other) noexcept
      : path_(std::move(other.path_)),
        file_(std::move(other.file_)),
        finished_(std::move(other.finished_)),
        created_(other.created_),
        moved_(other.moved_) {
    other.created_ = false;
  }
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates the file, or empties it when this object created it before; never follows a link.
  std::expected<void, int> start();
  bool is_open() const { return file_.get() >= 0; }
  std::expected<void, int> write(std::string_view bytes);
  // Closes the file and renames it onto dest, replacing what is there in one step.
  std::expected<void, int> move_onto(const std::filesystem::path& dest);

  // For a caller that places the file itself: closes it and answers its status as this object's
  // writes left it, read through the descriptor they went through, not through a path that may
  // name another file by then.
  std::expected<struct stat, int> finish();
  // After finish: the file's status now, wherever it was renamed to since, read through a
  // descriptor of it that only names it (it holds no write open).
  std::expected<struct stat, int> status_now() const;
  // The caller moved the finished file away: nothing is removed when the object goes.
  void placed() { moved_ = true; }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::expected<void, int> close_file();

  std::filesystem::path path_;
  FileHandle file_;
  FileHandle finished_;
  bool created_ = false;
  bool moved_ = false;
};

}  // namespace lumen
