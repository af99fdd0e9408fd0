/*
 * Tests the shared-state building blocks. StateRegistry holds one value per type and keeps the
 * first one registered. A Locked store becomes poisoned once a holder throws while it holds the
 * lock. TokenState's token is a shared pointer, so copies of it see each other's writes.
 * AppHandle::emit forwards a compact JSON payload only under an acceptable event name.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "src/host/states.hpp"
#include "src/shell/app_handle.hpp"

namespace lumen {
namespace {

TEST(StateRegistryTest, TheFirstRegisteredValueStays) {
  StateRegistry registry;
  EXPECT_EQ(registry.get<TokenState>(), nullptr);
  auto first = std::make_shared<TokenState>();
  EXPECT_TRUE(registry.manage(first));
  // A second value of a type already managed is turned down with false, and the first value stays
  // in place.
  EXPECT_FALSE(registry.manage(std::make_shared<TokenState>()));
  EXPECT_EQ(registry.get<TokenState>(), first);
  EXPECT_TRUE(registry.manage(std::make_shared<VfsState>()));
  EXPECT_NE(registry.get<VfsState>(), nullptr);
  EXPECT_EQ(registry.get<VdriveState>(), nullptr);
}

TEST(LockedTest, AHolderThatFailsPoisonsTheStateForEveryLaterUser) {
  BackupState state;
  {
    auto guard = state.store.lock();
    ASSERT_TRUE(guard);
    BackupSource source;
    source.id = "a";
    (*guard)->sources.push_back(source);
  }
  // The guard is destroyed while the exception unwinds; that is how the store learns that its
  // holder failed.
  try {
    auto guard = state.store.lock();
    (*guard)->sources.clear();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state.store.poisoned());
  // Once poisoned, lock hands back an empty guard, so later users cannot reach the data.
  EXPECT_FALSE(state.store.lock());
  EXPECT_EQ(kPoisonedLockText, "poisoned lock: another task failed inside");
}

TEST(LockedTest, TokenStateIsSharedByReference) {
  TokenState state;
  // This copies the shared pointer, not the string, so both names reach one locked value.
  auto drive_reference = state.token;
  **state.token->lock() = "abc";
  EXPECT_EQ(**drive_reference->lock(), "abc");
}

TEST(EventTest, EmitDeliversCompactPayloadsAndRefusesBadNames) {
  std::vector<std::pair<std::string, std::string>> delivered;
  AppHandle app(std::make_shared<AppCore>([&](const std::string& event, const std::string& payload) {
    delivered.emplace_back(event, payload);
  }, 1));
  // The largest 64-bit unsigned value checks that the number is written in full. ordered_json
  // keeps the keys in insertion order, so the whole string can be compared.
  nlohmann::ordered_json payload = {{"id", "dn:1"}, {"done", 18446744073709551615ULL}, {"error", nullptr}};
  ASSERT_TRUE(app.emit("xfer-progress", payload));
  // A name with a space and an empty name are both refused and never delivered, so only one
  // delivery is recorded.
  EXPECT_FALSE(app.emit("bad name", payload));
  EXPECT_FALSE(app.emit("", payload));
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].second, R"({"id":"dn:1","done":18446744073709551615,"error":null})");
}

}  // namespace
}  // namespace lumen
