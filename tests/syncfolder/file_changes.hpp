// Changes a user's programs make to a file that sync has listed.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/host_env.hpp"

namespace lumen::testing {

// File times move in clock ticks of a few milliseconds: after this, a change lands on a later one.
inline void next_clock_tick() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// A rewrite whose modification time is put back, as cp -p, touch -r or rsync -t leave a file.
inline void rewrite_keeping_mtime(const std::filesystem::path& file, const std::string& bytes) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  next_clock_tick();
  write_file(file, bytes);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace lumen::testing
