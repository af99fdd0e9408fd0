/*
 * Creates one temporary home through a global gtest environment before any test runs and drops it
 * after all have run. Every path helper derives from that single instance, so the helpers may be
 * called only while the environment is set up.
 */
#include "syncfolder/sync_home.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace lumen {
namespace {

class SyncHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<testing::TempHome>(); }
  void TearDown() override { home_.reset(); }
  static const testing::TempHome& get() { return *home_; }

 private:
  static inline std::unique_ptr<testing::TempHome> home_;
};

// Registering during static initialisation hands the environment to gtest, which runs SetUp before
// the first test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SyncHomeEnvironment);

}  // namespace

std::filesystem::path home() { return SyncHomeEnvironment::get().home(); }
std::filesystem::path sync_folder() { return home() / "Lumenhold Drive"; }
std::filesystem::path app_data() { return SyncHomeEnvironment::get().data(); }
// The trash is built from the temporary root's data folder, not from home.
std::filesystem::path trash_root() { return SyncHomeEnvironment::get().root() / "data" / "Trash"; }
std::filesystem::path trash_files() { return trash_root() / "files"; }
std::filesystem::path trash_info() { return trash_root() / "info"; }

}  // namespace lumen
