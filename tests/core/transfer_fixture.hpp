// Shared by the transfer and remote-call tests against the stand-in: one account per test,
// fault rules scoped to it, its request log, local files and recorders for pauses and progress.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/retry.hpp"
#include "core/temp_dir.hpp"
#include "core/transfer/progress.hpp"
#include "support/service.hpp"

namespace lumen::testing {

inline std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine() & 0xFF);
  return bytes;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Call = std::pair<std::uint64_t, std::uint64_t>;
using Calls = std::vector<Call>;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base = test_service().api_base;
    account = create_account();
    // Uploads in parts keep their resume records in the app's data folder: this test's own.
    setenv("XDG_DATA_HOME", data_home().c_str(), 1);
  }

  std::filesystem::path data_home() const { return dir.path() / "data"; }

  void fault(nlohmann::json rule) {
    rule["token"] = account.token;
    add_fault(rule);
  }

  std::vector<LoggedRequest> log(const std::string& origin = {}) {
    return request_log({.token = account.token, .origin = origin});
  }

  // The requests of this account whose method and path (query included) begin as given.
  std::vector<LoggedRequest> requests(const std::string& method, const std::string& path_prefix) {
    std::vector<LoggedRequest> found;
    for (auto& entry : log()) {
      if (entry.method == method && entry.path.starts_with(path_prefix)) found.push_back(std::move(entry));
    }
    return found;
  }

  std::vector<LoggedRequest> object_puts() { return requests("PUT", "/"); }

  std::filesystem::path file_with(const std::string& name, const std::string& bytes) {
    const auto path = dir.path() / name;
    write_file(path, bytes);
    return path;
  }

  RetrySleep recorded_sleep() {
    return [this](std::chrono::milliseconds pause) { pauses.push_back(pause); };
  }

  ProgressFn recorded_progress() {
    return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  }

  std::string base;
  Account account;
  TempDir dir;
  std::vector<std::chrono::milliseconds> pauses;
  Calls calls;
};

inline std::vector<std::chrono::milliseconds> ms(std::initializer_list<int> values) {
  std::vector<std::chrono::milliseconds> out;
  for (const int v : values) out.emplace_back(v);
  return out;
}

}  // namespace lumen::testing
