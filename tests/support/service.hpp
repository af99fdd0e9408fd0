// Test access to the local stand-in of the storage service: one running instance per test binary,
// an account per test, fault rules and the request log through its control API.
//
// The helpers are test-environment plumbing: when the stand-in cannot be started or its control
// API refuses a call, they print why and abort the test binary instead of returning an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumen::testing {

struct ServiceInfo {
  std::string api_base;       // e.g. http://127.0.0.1:PORT/api
  std::string object_origin;  // origin of the presigned object URLs
  std::string control_base;   // e.g. http://127.0.0.1:PORT/__control
};

// Starts the stand-in on first use (node + tsx on testing/service/src/main.ts, any free port) and
// stops it when the process exits. With LUMEN_TEST_SERVICE_BASE set (the API base or origin of a
// running stand-in) that instance is used instead and nothing is started.
const ServiceInfo& test_service();

struct AccountOptions {
  std::optional<std::string> email = std::nullopt;                   // a unique address when absent
  std::optional<std::string> password = std::nullopt;                // a random one when absent
  std::optional<std::uint64_t> quota = std::nullopt;                 // bytes; the stand-in's default is 100 GiB
  std::optional<std::uint64_t> max_single_upload = std::nullopt;     // bytes; default 5 GiB
  std::optional<std::int64_t> url_ttl_seconds = std::nullopt;        // presigned URL lifetime; default 3600
  bool unverified = false;                            // every API call then answers 403
  bool two_step = false;
};

struct Account {
  std::string id;
  std::string email;
  std::string password;
  std::string token;
};

Account create_account(const AccountOptions& options = {});

// Adds a fault rule (see testing/service/README.md), e.g.
//   add_fault({{"path", "/api/storage/confirm"}, {"status", 500}, {"token", account.token}});
// Give "token" so that parallel tests sharing one stand-in never hit each other's faults.
void add_fault(const nlohmann::json& rule);
// Drops the fault rules of one account (by its token), or every rule when the token is empty.
void clear_faults(const std::string& token = {});

struct LoggedRequest {
  std::uint64_t seq = 0;
  std::string time;
  std::string origin;  // "api" or "object"
  std::string method;
  std::string path;    // raw path and query as received
  std::map<std::string, std::string> headers;  // lower-case names
  std::uint64_t body_length = 0;
  nlohmann::json json;                 // the parsed body of a JSON request, else null
  std::optional<int> status;           // absent when the connection was dropped
  std::optional<std::uint64_t> fault;  // id of the fault rule that hit this request

  // The header's value, or absent; the name is compared without regard to case.
  std::optional<std::string> header(std::string name) const;
};

struct LogFilter {
  std::string token;   // only requests of this account (object requests by their key); empty: all
  std::string origin;  // "api", "object" or empty for both
};

// Requests received since the last reset_log() of this process (or since start), oldest first.
std::vector<LoggedRequest> request_log(const LogFilter& filter = {});

// Starts a fresh view of the log for this process; other processes sharing the stand-in keep theirs.
void reset_log();

// Any other control call, e.g. control("GET", "/faults"). Returns the parsed reply (null if empty).
nlohmann::json control(const std::string& method, const std::string& path,
                       const nlohmann::json& body = nullptr);

}  // namespace lumen::testing
