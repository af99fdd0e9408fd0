#include "core/http_client.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

#include "core/request_pace.hpp"

namespace lumen {
namespace {

constexpr long kConnectTimeoutSeconds = 30;

// The RequestIdleLimit in force on this thread, and the limit of every request without one.
thread_local std::optional<std::chrono::seconds> idle_limit;
std::atomic<std::chrono::seconds::rep> default_idle_seconds{kRequestIdleLimit.count()};
// The KeepConnectionsIn in force on this thread.
thread_local ConnectionPool* kept_connections = nullptr;
// Requests this thread gave up on as too slow.
thread_local std::uint64_t stalled_requests = 0;
// libcurl counts a connection's idle time in whole seconds and drops it once that count is
// past this: a connection idle for 2 s or more is not used again.
constexpr long kPooledConnectionMaxIdleSeconds = 1;
constexpr long kMaxRedirects = 5;
constexpr long kMaxIdleConnections = 100;
// Reply bodies arrive in chunks of up to this size (a download reports progress per chunk).
constexpr long kReceiveBufferBytes = 65'536;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string user_agent() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return std::string("libcurl/") + (info != nullptr && info->version != nullptr ? info->version : "");
}

bool holds_line_break(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

bool is_injection_safe(const HttpRequest& request) {
  if (holds_line_break(request.url)) return false;
  return std::none_of(request.headers.begin(), request.headers.end(), [](const HttpHeader& h) {
    return holds_line_break(h.name) || holds_line_break(h.value) || h.name.find(':') != std::string::npos;
  });
}

struct CurlList {
  curl_slist* list = nullptr;
  CurlList() = default;
  CurlList(const CurlList&) = delete;
  CurlList& operator=(const CurlList&) = delete;
  ~CurlList() { curl_slist_free_all(list); }
  bool append(const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) return false;
    list = grown;
    return true;
  }
};

// State shared with the callbacks of one request.
struct Exchange {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  bool status_known = false;
  bool error_status = false;
  bool sink_stopped = false;
  std::string error_body;
  bool error_body_over_cap = false;
  // Set as the request is about to go on the wire, cleared by the first header of an answer.
  // libcurl sends a request again by itself, whatever its method, when a kept connection ends
  // before any byte of the answer: the server may have closed it idle just as the request came,
  // or acted on it and then gone down. Refusing that send in on_before_send is all that keeps a
  // change from being made twice: the attempt fails instead, and whether to ask again is left to
  // the caller's retry rule, which counts it. A request that changes nothing (GET) goes again,
  // once, so a connection the server let go does not fail a read.
  bool awaiting_answer = false;
  bool may_go_again = false;
  bool went_again = false;
  // In-memory request body, or a streamed one.
  std::string_view memory_body;
  std::size_t memory_offset = 0;
  const StreamedBody* streamed = nullptr;
  // The request's body limit, the decoded body bytes so far, and whether the reply went past it.
  std::optional<std::uint64_t> body_limit;
  std::uint64_t decoded_bytes = 0;
  bool too_large = false;
  // Reply body bytes handed on once decoded (an error body's included): with the request body
  // bytes sent, the useful bytes the pace is judged on.
  std::uint64_t delivered_bytes = 0;
  PaceWatch pace;
  bool stalled = false;
};

// libcurl's own low-speed check averages wire bytes over several seconds, so it gives up seconds
// late and takes bytes that deliver nothing (empty compressed blocks) for progress; this one
// judges the useful bytes (libcurl calls it at least once a second).
// The body bytes received are counted before any decoding: the wire's share of the body limit.
int on_transfer_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.body_limit && !ex.error_status && received > 0 && static_cast<std::uint64_t>(received) > *ex.body_limit) {
    ex.too_large = true;
    return 1;
  }
  const std::uint64_t useful = ex.delivered_bytes + static_cast<std::uint64_t>(std::max<curl_off_t>(sent, 0));
  if (observe_pace(ex.pace, useful, std::chrono::steady_clock::now()) == PaceVerdict::going) return 0;
  ex.stalled = true;
  return 1;
}

void watch_progress(CURL* curl, Exchange& ex, const HttpRequest& request) {
  const auto limit = std::max(idle_limit.value_or(std::chrono::seconds(default_idle_seconds.load())), std::chrono::seconds(1));
  const RequestPace pace = request_pace();
  ex.pace = start_pace_watch(pace, limit, request_deadline(pace, request.content_size, request.deadline),
                             std::chrono::steady_clock::now());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min<long>(limit.count(), kConnectTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
}

bool over_body_limit(Exchange& ex, std::size_t length) {
  if (!ex.body_limit) return false;
  if (length > *ex.body_limit - std::min(ex.decoded_bytes, *ex.body_limit)) return ex.too_large = true;
  ex.decoded_bytes += length;
  return false;
}

std::size_t on_reply_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  if (!ex.status_known) {
    long status = 0;
    curl_easy_getinfo(ex.curl, CURLINFO_RESPONSE_CODE, &status);
    ex.error_status = status >= 400;
    ex.status_known = true;
  }
  if (ex.error_status) {
    // Past the cap the body counts as empty, so there is no point reading on.
    if (ex.error_body.size() + length > kErrorBodyCap) {
      ex.error_body_over_cap = true;
      return 0;
    }
    ex.error_body.append(data, length);
    ex.delivered_bytes += length;
    return length;
  }
  if (over_body_limit(ex, length)) return 0;
  if (ex.sink != nullptr && *ex.sink && !(*ex.sink)(std::string_view(data, length))) {
    ex.sink_stopped = true;
    return 0;
  }
  ex.delivered_bytes += length;
  return length;
}

std::size_t on_reply_header(char*, std::size_t size, std::size_t count, void* user) {
  static_cast<Exchange*>(user)->awaiting_answer = false;
  return size * count;
}

// Called before every send of the request: the first, each redirect, and libcurl's own re-send.
int on_before_send(void* user, char*, char*, int, int) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.awaiting_answer) {
    if (!ex.may_go_again || ex.went_again) return CURL_PREREQFUNC_ABORT;
    ex.went_again = true;
  }
  ex.awaiting_answer = true;
  return CURL_PREREQFUNC_OK;
}

std::size_t on_body_wanted(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t room = size * count;
  if (ex.streamed != nullptr) {
    const auto filled = ex.streamed->read(std::span<char>(buffer, room));
    return filled ? std::min(*filled, room) : CURL_READFUNC_ABORT;
  }
  const std::size_t n = std::min(room, ex.memory_body.size() - ex.memory_offset);
  std::memcpy(buffer, ex.memory_body.data() + ex.memory_offset, n);
  ex.memory_offset += n;
  return n;
}

// A redirect that resends the body rewinds it; only in-memory bodies can.
int on_body_seek(void* user, curl_off_t offset, int origin) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.streamed != nullptr || origin != SEEK_SET || offset < 0 ||
      static_cast<std::size_t>(offset) > ex.memory_body.size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  ex.memory_offset = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

std::uint64_t body_size(const RequestBody& body) {
  if (const auto* text = std::get_if<std::string>(&body)) return text->size();
  if (const auto* stream = std::get_if<StreamedBody>(&body)) return stream->size;
  return 0;
}

void set_method_and_body(CURL* curl, const HttpRequest& request, Exchange& ex) {
  const bool has_body = !std::holds_alternative<std::monostate>(request.body);
  if (const auto* text = std::get_if<std::string>(&request.body)) ex.memory_body = *text;
  ex.streamed = std::get_if<StreamedBody>(&request.body);
  const auto size = static_cast<curl_off_t>(body_size(request.body));
  switch (request.method) {
    case HttpMethod::get: curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L); return;
    case HttpMethod::put:
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, size);
      break;
    case HttpMethod::post:
    case HttpMethod::patch:
    case HttpMethod::delete_:
      if (request.method != HttpMethod::post) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method == HttpMethod::patch ? "PATCH" : "DELETE");
      }
      if (!has_body && request.method == HttpMethod::delete_) return;
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, size);
      break;
  }
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_body_wanted);
  curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, on_body_seek);
  curl_easy_setopt(curl, CURLOPT_SEEKDATA, &ex);
}

bool is_blank(std::string_view value) { return value.find_first_not_of(" \t") == std::string_view::npos; }

// libcurl reads "Name:" with nothing after it as "remove this header"; "Name;" sends it empty.
std::string header_line(const HttpHeader& header) {
  if (is_blank(header.value)) return header.name + ";";
  return header.name + ": " + header.value;
}

bool set_headers(const HttpRequest& request, CurlList& headers) {
  for (const auto& header : request.headers) {
    if (!headers.append(header_line(header))) return false;
  }
  // Without this libcurl announces large bodies with Expect: 100-continue and waits for an answer.
  if (!std::holds_alternative<std::monostate>(request.body) && !headers.append("Expect:")) return false;
  return true;
}

void set_client_options(CURL* curl, const std::string& agent) {
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
}

// libcurl keeps the last status it saw; a 3xx with a failure means a redirect that could not be
// followed (too many, a refused scheme, a dead target), which is a failure without a status.
bool got_final_status(CURLcode code, long status) {
  if (status == 0) return false;
  return code == CURLE_OK || status < 300 || status >= 400;
}

}  // namespace

// libcurl's shared connection cache, with one lock for each kind of data libcurl shares, as
// its share interface asks of a share used from several threads.
struct ConnectionPool {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

namespace {

void lock_pool_data(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<ConnectionPool*>(user)->locks[static_cast<std::size_t>(data)].lock();
}

void unlock_pool_data(CURL*, curl_lock_data data, void* user) {
  static_cast<ConnectionPool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
}

void use_pool(CURL* curl, ConnectionPool* pool) {
  if (pool == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_SHARE, pool->share);
  curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, kPooledConnectionMaxIdleSeconds);
}

}  // namespace

void ConnectionPoolDeleter::operator()(ConnectionPool* pool) const {
  curl_share_cleanup(pool->share);
  delete pool;
}

std::expected<OwnedConnectionPool, ErrorKind> make_connection_pool() {
  init_curl_once();
  OwnedConnectionPool pool(new ConnectionPool);
  pool->share = curl_share_init();
  if (pool->share == nullptr ||
      curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, lock_pool_data) != CURLSHE_OK ||
      curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, unlock_pool_data) != CURLSHE_OK ||
      curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get()) != CURLSHE_OK ||
      curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    return std::unexpected(ErrorKind::network);
  }
  return pool;
}

KeepConnectionsIn::KeepConnectionsIn(ConnectionPool* pool) : outer_(kept_connections) { kept_connections = pool; }
KeepConnectionsIn::~KeepConnectionsIn() { kept_connections = outer_; }

RequestIdleLimit::RequestIdleLimit(std::chrono::seconds idle) : outer_(idle_limit) { idle_limit = idle; }
RequestIdleLimit::~RequestIdleLimit() { idle_limit = outer_; }

void set_default_request_idle_limit(std::chrono::seconds idle) { default_idle_seconds = idle.count(); }

void CurlHandleDeleter::operator()(void* handle) const { curl_easy_cleanup(static_cast<CURL*>(handle)); }

std::expected<HttpClient, ErrorKind> make_http_client() {
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(ErrorKind::network);
  return HttpClient{std::unique_ptr<void, CurlHandleDeleter>(curl), kept_connections};
}

std::expected<HttpReply, HttpFailure> http_send(HttpClient& client, const HttpRequest& request,
                                                const BodySink& sink) {
  CURL* curl = static_cast<CURL*>(client.handle.get());
  if (curl == nullptr || !is_injection_safe(request)) return std::unexpected(TransportFailure{});
  // Reset per request; the connections of the handle survive it.
  curl_easy_reset(curl);
  const std::string agent = user_agent();
  set_client_options(curl, agent);
  use_pool(curl, client.keeps_connections);
  CurlList headers;
  if (!set_headers(request, headers)) return std::unexpected(TransportFailure{});
  Exchange ex;
  ex.curl = curl;
  ex.sink = &sink;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_reply_bytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_reply_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_before_send);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &ex);
  set_method_and_body(curl, request, ex);
  ex.may_go_again = request.method == HttpMethod::get;
  ex.body_limit = request.body_limit;
  watch_progress(curl, ex, request);

  const CURLcode code = curl_easy_perform(curl);
  if (ex.stalled) ++stalled_requests;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (!got_final_status(code, status)) return std::unexpected(TransportFailure{});
  if (status >= 400) {
    ErrorStatus failure{status, std::nullopt};
    if (code == CURLE_OK && !ex.error_body_over_cap) failure.body = std::move(ex.error_body);
    return std::unexpected(std::move(failure));
  }
  HttpReply reply{status, BodyEnd::complete};
  if (code != CURLE_OK) reply.body = ex.too_large ? BodyEnd::too_large : ex.sink_stopped ? BodyEnd::stopped : BodyEnd::broken;
  return reply;
}

std::optional<std::string> reply_header(HttpClient& client, const std::string& name) {
  CURL* curl = static_cast<CURL*>(client.handle.get());
  curl_header* header = nullptr;
  if (curl == nullptr || curl_easy_header(curl, name.c_str(), 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return std::nullopt;
  }
  return std::string(header->value);
}

std::uint64_t stalled_requests_on_this_thread() { return stalled_requests; }

std::uint64_t reply_wire_bytes(HttpClient& client) {
  curl_off_t bytes = 0;
  CURL* curl = static_cast<CURL*>(client.handle.get());
  if (curl == nullptr || curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bytes) != CURLE_OK || bytes < 0) return 0;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace lumen
