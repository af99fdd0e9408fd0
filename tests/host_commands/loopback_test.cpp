/*
 * Tests the local sign-in callback listener from the outside, over raw loopback sockets.
 * start_auth_loopback opens a port that serves a signed-in page carrying an injected callback
 * script; a /cb request with a Full-Url header emits one "browser-auth-callback" event and stops
 * the listener. An EventLog given to the AppCore records the events the listener emits from its
 * own thread. Separate cases check the page's fixed content, malformed input, the stop requests
 * and the request parser on its own.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "support/host_env.hpp"
#include "src/commands/auth_loopback.hpp"
#include "src/commands/sign_in_and_ping.hpp"
#include "src/commands/signed_in_page.hpp"

namespace lumen {
namespace {

using testing::eventually;

struct Event {
  std::string name;
  std::string payload;
};

// The events the application handle delivered, in order.
struct EventLog {
  // The sink is called on the listener's thread while the test reads the log, so both sides take
  // this mutex.
  std::mutex mutex;
  std::vector<Event> events;

  // The sink captures this, so the log must outlive every holder of the sink; in the fixture log_
  // is declared before app_, which constructs it first and destroys it last.
  EventSink sink() {
    return [this](const std::string& name, const std::string& payload) {
      std::lock_guard lock(mutex);
      events.push_back({name, payload});
    };
  }
  std::vector<Event> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Returns -1 when the connection is refused, which stopped() relies on; the port is narrowed to 16
// bits.
int connect_to(std::uint64_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends the request and reads until the listener closes the connection.
std::optional<std::string> send_request(std::uint64_t port, const std::string& request) {
  const int fd = connect_to(port);
  if (fd < 0) return std::nullopt;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  // Reading stops when recv returns 0 or fails, so an empty reply means the listener closed
  // without answering.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return reply;
}

// Every header passed in must end with CRLF; the final CRLF then ends the head.
std::string get(const std::string& target, const std::string& headers = "") {
  return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

// The listener stops accepting once its socket is closed; a refused connection shows that.
bool stopped(std::uint64_t port) {
  return eventually([&] {
    const int fd = connect_to(port);
    if (fd >= 0) ::close(fd);
    return fd < 0;
  });
}

class LoopbackTest : public ::testing::Test {
 protected:
  // On failure the expectation records the error and port 0 is returned.
  std::uint64_t start() {
    const auto port = start_auth_loopback(app_);
    EXPECT_TRUE(port.has_value());
    return port.value_or(0);
  }

  EventLog log_;
  AppHandle app_{std::make_shared<AppCore>(log_.sink(), 1)};
};

TEST(SignedInPageTest, HasItsSizeAndOneHeadAndBody) {
  // The exact size pins the page text, so any edit to the page must update this number.
  EXPECT_EQ(SIGNED_IN_PAGE.size(), 3164u);
  EXPECT_NE(SIGNED_IN_PAGE.find("<title>Signed in \u2014 Lumenhold</title>"), std::string_view::npos);
  EXPECT_NE(SIGNED_IN_PAGE.find("<p id=\"msg\">Authentication complete. This tab will close itself.</p>"), std::string_view::npos);
  // Equal first and last positions rule out a second <head> or <body>.
  EXPECT_EQ(SIGNED_IN_PAGE.find("<head>"), SIGNED_IN_PAGE.rfind("<head>"));
  EXPECT_EQ(SIGNED_IN_PAGE.find("<body>"), SIGNED_IN_PAGE.rfind("<body>"));
}

TEST_F(LoopbackTest, TwoStartsGiveTwoPortsThatBothServeThePage) {
  const auto first = start();
  const auto second = start();
  // Each start opens its own listener on a separate port.
  EXPECT_NE(first, second);
  for (const auto port : {first, second}) {
    const auto reply = send_request(port, get("/?code=c&state=s", "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200 OK\r\nContent-Length: ")) << *reply;
    EXPECT_NE(reply->find("fetch(\"http://127.0.0.1:" + std::to_string(port) + "/cb\""), std::string::npos);
  }
}

TEST_F(LoopbackTest, PageCallsBackTheHostItWasLoadedBy) {
  const auto port = start();
  const auto reply = send_request(port, get("/?code=c&state=s", "Host: localhost:" + std::to_string(port) + "\r\n"));
  ASSERT_TRUE(reply.has_value());
  // The head ends at the first blank line, and Content-Length must equal the byte count of what
  // follows.
  const auto split = reply->find("\r\n\r\n");
  const std::string body = reply->substr(split + 4);
  EXPECT_EQ(reply->substr(0, split), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()));
  const std::string script = "<script>fetch(\"http://localhost:" + std::to_string(port) +
                             "/cb\",{headers:{\"Full-Url\":window.location.href}}).catch(function(){});</script>";
  std::string expected(SIGNED_IN_PAGE);
  // The script goes right after "<head>", six characters past where that tag is found.
  expected.insert(expected.find("<head>") + 6, script);
  EXPECT_EQ(body, expected);
}

TEST_F(LoopbackTest, FullUrlEmitsOneEventAndStops) {
  const auto port = start();
  // A /cb request without a Full-Url header gets the page again and emits no event.
  ASSERT_TRUE(send_request(port, get("/cb"))->starts_with("HTTP/1.1 200 OK"));  // no Full-Url: the page again
  // The header name is matched case-sensitively, so lowercase full-url is ignored.
  ASSERT_TRUE(send_request(port, get("/cb", "full-url: http://wrong-case/\r\n"))->starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(log_.snapshot().empty());
  const std::string url = "http://localhost:" + std::to_string(port) + "/?code=abc&state=xyz";
  // Spaces around the header value are removed: the payload holds exactly url as a JSON string.
  const auto reply = send_request(port, get("/cb", "Host: localhost\r\nFull-Url:  " + url + " \r\n"));
  ASSERT_TRUE(reply.has_value());
  // The callback request gets no response; the listener closes the connection.
  EXPECT_EQ(*reply, "");
  ASSERT_TRUE(eventually([&] { return !log_.snapshot().empty(); }));
  EXPECT_TRUE(stopped(port));
  const auto events = log_.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "browser-auth-callback");
  EXPECT_EQ(events[0].payload, nlohmann::json(url).dump());
}

TEST_F(LoopbackTest, ExitAndTheMagicBytesStopWithoutAnEvent) {
  const auto by_path = start();
  EXPECT_EQ(send_request(by_path, get("/exit")), "");
  EXPECT_TRUE(stopped(by_path));
  const auto by_magic = start();
  // The four-byte sequence, like /exit, closes the listener without emitting an event.
  EXPECT_EQ(send_request(by_magic, std::string("\x01\x03\x03\x07", 4)), "");
  EXPECT_TRUE(stopped(by_magic));
  EXPECT_TRUE(log_.snapshot().empty());
}

TEST_F(LoopbackTest, LongRedirectStillGetsThePageAndJunkGetsNothing) {
  const auto port = start();
  const std::string long_query = "/?code=" + std::string(9000, 'c') + "&state=s";
  // A 9000-character query plus a 3000-byte cookie still gets the page.
  EXPECT_TRUE(send_request(port, get(long_query, "Cookie: " + std::string(3000, 'k') + "\r\n"))->starts_with("HTTP/1.1 200 OK"));
  // A bad request line, a header without a colon and a head over kMaxRequestHeadBytes each get an
  // empty reply, yet the listener keeps serving, as the /again request shows.
  EXPECT_EQ(send_request(port, "garbage\r\n\r\n"), "");
  EXPECT_EQ(send_request(port, get("/", "no colon here\r\n")), "");
  EXPECT_EQ(send_request(port, get("/" + std::string(kMaxRequestHeadBytes, 'x'))), "");
  EXPECT_TRUE(send_request(port, get("/again"))->starts_with("HTTP/1.1 200 OK"));
  // /exit closes the listener at the end.
  EXPECT_EQ(send_request(port, get("/exit")), "");
}

TEST(LoopbackRequestTest, ParsesPathAndCaseSensitiveHeaders) {
  // The path leaves out the query, and the uppercase FULL-URL is not taken as Full-Url.
  const auto request = parse_loopback_request("GET /cb?x=1 HTTP/1.1\r\nHost: localhost:5\r\nFULL-URL: no\r\n\r\n");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->path, "/cb");
  EXPECT_EQ(request->host, std::optional<std::string>("localhost:5"));
  EXPECT_EQ(request->full_url, std::nullopt);
  // A head without its closing blank line does not parse.
  EXPECT_EQ(parse_loopback_request("GET / HTTP/1.1\r\n"), std::nullopt);
}

}  // namespace
}  // namespace lumen
