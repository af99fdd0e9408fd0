#include "support/service.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "support/control_http.hpp"
#include "support/stand_in_process.hpp"

namespace lumen::testing {
namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "lumen test service: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

ServiceInfo info_from_json(const nlohmann::json& json) {
  return {json.at("apiBase").get<std::string>(), json.at("objectOrigin").get<std::string>(),
          json.at("controlBase").get<std::string>()};
}

// LUMEN_TEST_SERVICE_BASE may name the API base or the bare origin; the control API says the rest.
ServiceInfo attach_to_running(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.ends_with("/api")) base.resize(base.size() - 4);
  const auto reply = detail::http_call("GET", base + "/__control/info", "");
  if (!reply || reply->status != 200) fail("no stand-in answers at " + base);
  return info_from_json(nlohmann::json::parse(reply->body));
}

ServiceInfo start_own() {
  const auto line = detail::start_stand_in(LUMEN_SOURCE_DIR);
  if (!line) fail(line.error());
  // Parsing without exceptions lets a malformed line reach fail with the line shown.
  const auto json = nlohmann::json::parse(*line, nullptr, false);
  if (json.is_discarded()) fail("unexpected first line from the stand-in: " + *line);
  return info_from_json(json);
}

// This process's view of the log starts after this sequence number (see reset_log).
std::uint64_t log_mark = 0;
std::mutex log_mark_lock;  // guards log_mark

// Percent-encodes every byte except letters, digits and "-_.~": "a b" becomes "a%20b". Bytes above
// 0x7F are encoded too, because each byte is read as unsigned char.
std::string query_escape(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

LoggedRequest logged_request(const nlohmann::json& entry) {
  LoggedRequest request;
  request.seq = entry.at("seq").get<std::uint64_t>();
  request.time = entry.at("time").get<std::string>();
  request.origin = entry.at("origin").get<std::string>();
  request.method = entry.at("method").get<std::string>();
  request.path = entry.at("path").get<std::string>();
  request.headers = entry.at("headers").get<std::map<std::string, std::string>>();
  request.body_length = entry.at("bodyLength").get<std::uint64_t>();
  // A missing "json" key gives null. Below, a non-numeric status or fault, such as null, leaves
  // the optional empty.
  request.json = entry.value("json", nlohmann::json());
  if (entry.at("status").is_number()) request.status = entry.at("status").get<int>();
  if (entry.at("fault").is_number()) request.fault = entry.at("fault").get<std::uint64_t>();
  return request;
}

}  // namespace

std::optional<std::string> LoggedRequest::header(std::string name) const {
  // Stored header names are lower-case, so the lookup name is lowered first, and "Authorization"
  // finds "authorization".
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = headers.find(name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

const ServiceInfo& test_service() {
  static const ServiceInfo info = [] {
    const char* base = std::getenv("LUMEN_TEST_SERVICE_BASE");
    // An empty LUMEN_TEST_SERVICE_BASE counts as unset.
    return base != nullptr && *base != '\0' ? attach_to_running(base) : start_own();
  }();
  return info;
}

nlohmann::json control(const std::string& method, const std::string& path, const nlohmann::json& body) {
  const auto url = test_service().control_base + path;
  // A null body is sent as no body, so http_call adds no JSON content type.
  const auto reply = detail::http_call(method, url, body.is_null() ? "" : body.dump());
  if (!reply) fail(method + " " + url + ": no answer");
  if (reply->status >= 400) {
    fail(method + " " + url + ": status " + std::to_string(reply->status) + " " + reply->body);
  }
  if (reply->body.empty()) return nullptr;
  return nlohmann::json::parse(reply->body);
}

Account create_account(const AccountOptions& options) {
  nlohmann::json body = nlohmann::json::object();
  if (options.email) body["email"] = *options.email;
  if (options.password) body["password"] = *options.password;
  if (options.quota) body["quota"] = *options.quota;
  if (options.max_single_upload) body["maxSingleUpload"] = *options.max_single_upload;
  if (options.url_ttl_seconds) body["urlTtlSeconds"] = *options.url_ttl_seconds;
  body["unverified"] = options.unverified;
  body["twoStep"] = options.two_step;
  const auto made = control("POST", "/accounts", body);
  return {made.at("id").get<std::string>(), made.at("email").get<std::string>(),
          made.at("password").get<std::string>(), made.at("token").get<std::string>()};
}

void add_fault(const nlohmann::json& rule) { control("POST", "/faults", rule); }

void clear_faults(const std::string& token) {
  control("DELETE", token.empty() ? "/faults" : "/faults?token=" + query_escape(token));
}

std::vector<LoggedRequest> request_log(const LogFilter& filter) {
  // The mark is copied under the lock and the HTTP call runs without it, so a slow reply never
  // holds up reset_log.
  std::uint64_t after = 0;
  {
    const std::lock_guard hold(log_mark_lock);
    after = log_mark;
  }
  std::string path = "/log?after=" + std::to_string(after);
  if (!filter.token.empty()) path += "&token=" + query_escape(filter.token);
  if (!filter.origin.empty()) path += "&origin=" + query_escape(filter.origin);
  const auto reply = control("GET", path);
  std::vector<LoggedRequest> requests;
  for (const auto& entry : reply.at("entries")) requests.push_back(logged_request(entry));
  return requests;
}

void reset_log() {
  // The largest 64-bit value is passed as the mark, so no sequence number lies beyond it; only the
  // reply's head is used.
  const auto head = control("GET", "/log?after=18446744073709551615").at("head").get<std::uint64_t>();
  const std::lock_guard hold(log_mark_lock);
  log_mark = head;
}

}  // namespace lumen::testing
