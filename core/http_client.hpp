#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error_kind.hpp"
#include "core/http_error.hpp"

namespace lumen {

enum class HttpMethod { get, post, put, patch, delete_ };

struct HttpHeader {
  std::string name;
  std::string value;
};

// Fills the buffer with the next bytes of a streamed body: the count written, 0 at its end,
// or nothing when the source failed (the request then fails as a transport failure).
using BodyReader = std::function<std::optional<std::size_t>(std::span<char>)>;

struct StreamedBody {
  std::uint64_t size = 0;
  BodyReader read;
};

using RequestBody = std::variant<std::monostate, std::string, StreamedBody>;

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<HttpHeader> headers;
  RequestBody body;
  // Set on a request that carries a file's content up or down: the content's size in bytes (for
  // a download of unknown size, the bound it is held to). Its deadline is then the transfer's,
  // which grows with the size; any other request is an API call, with the API call's deadline
  // (see RequestPace).
  std::optional<std::uint64_t> content_size;
  // A shorter limit of the caller's own on the whole request, where it must answer sooner.
  std::optional<std::chrono::milliseconds> deadline;
  // The most bytes of a successful reply's body that are read, counted both as they cross the wire
  // and once decoded, whatever the headers announce: a small compressed body can decode to
  // gigabytes, and a stream of empty compressed blocks crosses the wire without end. Past it the
  // transfer stops with BodyEnd::too_large.
  std::optional<std::uint64_t> body_limit;
};

// Takes the body of a successful reply chunk by chunk; returning false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

enum class BodyEnd { complete, broken, stopped, too_large };

// A reply with a status below 400, after any redirects.
struct HttpReply {
  long status = 0;
  BodyEnd body = BodyEnd::complete;
};

struct CurlHandleDeleter {
  void operator()(void* handle) const;
};

struct ConnectionPool;

// One HTTP client instance: made by an operation before its first request, used for all of
// its requests (so they share connections) and released when the operation returns.
// Not shared between threads.
struct HttpClient {
  std::unique_ptr<void, CurlHandleDeleter> handle;
  // The pool its requests take connections from and leave them in, when made inside a
  // KeepConnectionsIn; otherwise its connections go with it.
  ConnectionPool* keeps_connections = nullptr;
};

std::expected<HttpClient, ErrorKind> make_http_client();

// Connections kept open from one operation to the next, for a caller that sends many short
// operations one after another from several threads (a mounted drive), where opening a
// connection for each would cost more than the request. A connection idle for 2 s or more is
// never used again: servers close idle connections after a few seconds, and a request sent on
// a connection the server is closing fails rather than being sent twice.
struct ConnectionPoolDeleter {
  void operator()(ConnectionPool* pool) const;
};
using OwnedConnectionPool = std::unique_ptr<ConnectionPool, ConnectionPoolDeleter>;

std::expected<OwnedConnectionPool, ErrorKind> make_connection_pool();

// While one lives, every HTTP client this thread makes keeps its connections in `pool`
// (none: each client its own, the default). The innermost of nested scopes applies. The pool
// must outlive every client made meanwhile.
class KeepConnectionsIn {
 public:
  explicit KeepConnectionsIn(ConnectionPool* pool);
  ~KeepConnectionsIn();
  KeepConnectionsIn(const KeepConnectionsIn&) = delete;
  KeepConnectionsIn& operator=(const KeepConnectionsIn&) = delete;

 private:
  ConnectionPool* outer_;
};

// Every request gives up once no useful byte has moved either way for this long, waiting for its
// reply included: a service that stalls fails the call (and its transfer, whose partial file
// goes) rather than holding it for ever. One that answers a byte now and then is caught by the
// rate floor, and every request by its deadline, whatever moves (see RequestPace).
inline constexpr std::chrono::seconds kRequestIdleLimit{60};
// Sets the limit every request has where no RequestIdleLimit is in force (tests shorten it).
void set_default_request_idle_limit(std::chrono::seconds idle);

// While one lives, every request this thread sends gives up once no useful byte has moved either
// way for `idle` (waiting for a reply included), and a connection may take no longer than that to
// open: for callers that must answer within a time of their own whatever the service does,
// such as a mounted drive. The innermost of nested limits applies.
class RequestIdleLimit {
 public:
  explicit RequestIdleLimit(std::chrono::seconds idle);
  ~RequestIdleLimit();
  RequestIdleLimit(const RequestIdleLimit&) = delete;
  RequestIdleLimit& operator=(const RequestIdleLimit&) = delete;

 private:
  std::optional<std::chrono::seconds> outer_;
};

// Sends one request: only http and https, at most 5 redirects, connect time-out 30 s, an idle
// limit (kRequestIdleLimit unless a RequestIdleLimit is in force), the rate floor and a deadline
// (request_pace() at the time of the call), gzip replies decoded, an
// empty Expect on requests with a body. A header value or URL holding CR, LF or NUL is refused
// before anything is sent; a header with an empty value is sent empty. A request that changes
// something goes on the wire once (plus redirects): a kept-alive connection that dies before
// answering is a transport failure, never a silent second send; a GET then goes again, once, on
// a new connection. A status of 400 or above gives ErrorStatus with its body (read up to just
// past the error-body cap).
std::expected<HttpReply, HttpFailure> http_send(HttpClient& client, const HttpRequest& request,
                                                const BodySink& sink);

// The value of the first header of that name (compared without regard to case) in the reply now
// arriving on client, or absent. Meant for a BodySink that needs the reply's headers.
std::optional<std::string> reply_header(HttpClient& client, const std::string& name);

// How many requests this thread has given up on as too slow so far (idle limit, rate floor or
// deadline): a retry rule reads it around an attempt to tell a stall, which costs a whole limit
// each time, from a connection that broke at once. Such a failure is a TransportFailure like any
// other, whose kind (network) is what the user is told.
std::uint64_t stalled_requests_on_this_thread();

// The body bytes of the last reply on client as they came over the wire, before any gzip
// decoding: the count its Content-Length announces.
std::uint64_t reply_wire_bytes(HttpClient& client);

}  // namespace lumen
