// Connections kept from one operation to the next while a pool is in force.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/http_client.hpp"
#include "core/loopback_server.hpp"

namespace lumen {
namespace {

using std::chrono::milliseconds;

struct KeptCase {
  const char* name;
  bool pooled;
  bool server_closes;          // every reply says the server closes the connection
  bool on_other_threads;       // each operation on a thread of its own, as a drive's requests
  milliseconds pause_between;  // between the two operations
  int expected_connections;
};

// One operation: a client of its own, one request, and the client released.
bool operation(const std::string& url, ConnectionPool* pool) {
  const KeepConnectionsIn keep(pool);
  auto client = make_http_client();
  if (!client) return false;
  HttpRequest request;
  request.url = url;
  const auto reply = http_send(*client, request, nullptr);
  return reply && reply->status == 200 && reply->body == BodyEnd::complete;
}

TEST(KeptConnections, OperationsShareAConnectionOnlyWhileItCanStillBeUsed) {
  const KeptCase cases[] = {
      {"without a pool each operation opens its own", false, false, false, milliseconds(0), 2},
      {"operations in a row share one", true, false, false, milliseconds(0), 1},
      {"operations on different threads share one", true, false, true, milliseconds(0), 1},
      {"a connection the server closes is left for a new one", true, true, false, milliseconds(0), 2},
      {"a connection idle past the kept time is left for a new one", true, false, false, milliseconds(2100), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") +
                              (c.server_closes ? "Connection: close\r\n" : "") + "\r\nok";
    testing::LoopbackServer server(reply);
    server.set_requests_per_connection(c.server_closes ? 1 : 100);
    auto pool = make_connection_pool();
    ASSERT_TRUE(pool);
    ConnectionPool* in_force = c.pooled ? pool->get() : nullptr;
    const std::string url = server.origin() + "/item";
    for (int i = 0; i < 2; ++i) {
      if (i > 0) std::this_thread::sleep_for(c.pause_between);
      bool succeeded = false;
      if (c.on_other_threads) {
        std::thread([&] { succeeded = operation(url, in_force); }).join();
      } else {
        succeeded = operation(url, in_force);
      }
      EXPECT_TRUE(succeeded) << "operation " << i;
    }
    pool->reset();  // closes the kept connections, so the server can stop
    EXPECT_EQ(server.connections(), c.expected_connections);
  }
}

struct DroppedCase {
  const char* name;
  HttpMethod method;
  bool succeeds;
  int sends;  // how often the server received the request
};

// The server ends a kept connection without a word just as the next request arrives (its idle
// time ran out then, or it went down after acting on the request): the first request is
// answered, the second read and its connection closed unanswered, any later one answered.
TEST(KeptConnections, ARequestOnADroppedConnectionGoesAgainOnlyWhenItChangesNothing) {
  const DroppedCase cases[] = {
      {"a read goes again on a new connection", HttpMethod::get, true, 2},
      {"a replacement is not sent twice", HttpMethod::put, false, 1},
      {"a creation is not sent twice", HttpMethod::post, false, 1},
      {"a removal is not sent twice", HttpMethod::delete_, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> heads = 0;
    testing::LoopbackServer server(testing::LoopbackServer::Answer([&](const std::string&) {
      return ++heads == 2 ? std::string() : std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    }));
    server.set_requests_per_connection(100);
    auto pool = make_connection_pool();
    ASSERT_TRUE(pool);
    const std::string url = server.origin() + "/item";
    ASSERT_TRUE(operation(url, pool->get()));
    {
      const KeepConnectionsIn keep(pool->get());
      auto client = make_http_client();
      ASSERT_TRUE(client);
      HttpRequest request;
      request.method = c.method;
      request.url = url;
      if (c.method != HttpMethod::get) request.body = std::string("{}");
      const auto reply = http_send(*client, request, nullptr);
      EXPECT_EQ(reply.has_value(), c.succeeds);
    }
    pool->reset();
    EXPECT_EQ(heads - 1, c.sends);
    if (c.succeeds) {
      EXPECT_EQ(server.connections(), 2);
    }
  }
}

}  // namespace
}  // namespace lumen
