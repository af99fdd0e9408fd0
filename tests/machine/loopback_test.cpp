/*
 * Exercises the sign-in loopback listener over real loopback TCP connections, along with the page
 * it serves, the socket-table lookup that names a connection's owner, and the request parser. Each
 * LoopbackTest builds an application handle whose event sink records into an EventLog, starts
 * listeners on it and talks to them with raw requests through send_request. A listener answers
 * ordinary requests with the signed-in page, stops after emitting one event on a valid callback,
 * and stops without an event on an exit request or a fixed byte sequence. Events and stopping are
 * awaited with eventually rather than checked at once.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "support/host_env.hpp"
#include "src/machine/auth_loopback.hpp"
#include "src/machine/sign_in_and_ping.hpp"
#include "src/machine/signed_in_page.hpp"
#include "platform/socket_owner.hpp"

namespace lumen {
namespace {

using testing::eventually;

struct Event {
  std::string name;
  std::string payload;
};

// The events the application handle delivered, in order.
struct EventLog {
  // The mutex guards events between the sink, called by the listener, and snapshot, which the test
  // polls meanwhile.
  std::mutex mutex;
  std::vector<Event> events;

  EventSink sink() {
    return [this](const std::string& name, const std::string& payload) {
      std::lock_guard lock(mutex);
      events.push_back({name, payload});
    };
  }
  // Returns a copy, so the caller reads it without holding the lock.
  std::vector<Event> snapshot() {
    std::lock_guard lock(mutex);
    return events;
  }
};

// Gives a connected descriptor, or -1 when connecting fails, which stopped uses to tell that a
// listener has closed its socket; the port is narrowed to 16 bits.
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
  // Reads until end of stream or an error, so a listener that closes without answering yields an
  // empty string, which tests take as no answer.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return reply;
}

// Each header passed in must end with CRLF; the final CRLF ends the head.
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
  // A failed start is recorded as a test failure and gives port 0, to which later requests fail to
  // connect.
  std::uint64_t start() {
    const auto port = start_auth_loopback(app_);
    EXPECT_TRUE(port.has_value());
    return port.value_or(0);
  }

  EventLog log_;
  // Declared after log_, so the log exists before its sink is handed to the core.
  AppHandle app_{std::make_shared<AppCore>(log_.sink(), 1)};
};

// One <head> and one <body> make the insertion point of the callback script unambiguous, and the
// fixed size catches any edit of the embedded page.
TEST(SignedInPageTest, HasItsSizeAndOneHeadAndBody) {
  EXPECT_EQ(SIGNED_IN_PAGE.size(), 3164u);
  EXPECT_NE(SIGNED_IN_PAGE.find("<title>Signed in \u2014 Lumenhold</title>"), std::string_view::npos);
  EXPECT_NE(SIGNED_IN_PAGE.find("<p id=\"msg\">Authentication complete. This tab will close itself.</p>"), std::string_view::npos);
  EXPECT_EQ(SIGNED_IN_PAGE.find("<head>"), SIGNED_IN_PAGE.rfind("<head>"));
  EXPECT_EQ(SIGNED_IN_PAGE.find("<body>"), SIGNED_IN_PAGE.rfind("<body>"));
}

TEST_F(LoopbackTest, TwoStartsGiveTwoPortsThatBothServeThePage) {
  const auto first = start();
  const auto second = start();
  EXPECT_NE(first, second);
  for (const auto port : {first, second}) {
    const auto reply = send_request(port, get("/?code=c&state=s", "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->starts_with("HTTP/1.1 200 OK\r\nContent-Length: ")) << *reply;
    // The callback URL in the page is built from the request's Host header, port included.
    EXPECT_NE(reply->find("fetch(\"http://127.0.0.1:" + std::to_string(port) + "/cb\""), std::string::npos);
  }
}

TEST_F(LoopbackTest, PageCallsBackTheHostItWasLoadedBy) {
  const auto port = start();
  const auto reply = send_request(port, get("/?code=c&state=s", "Host: localhost:" + std::to_string(port) + "\r\n"));
  ASSERT_TRUE(reply.has_value());
  const auto split = reply->find("\r\n\r\n");
  const std::string body = reply->substr(split + 4);
  // The head holds only the status line and Content-Length, and that length matches the body
  // exactly.
  EXPECT_EQ(reply->substr(0, split), "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()));
  const std::string script = "<script>fetch(\"http://localhost:" + std::to_string(port) +
                             "/cb\",{headers:{\"Full-Url\":window.location.href}}).catch(function(){});</script>";
  std::string expected(SIGNED_IN_PAGE);
  // The script goes right after "<head>", whose 6 characters are skipped; the rest is the stored
  // page unchanged.
  expected.insert(expected.find("<head>") + 6, script);
  EXPECT_EQ(body, expected);
}

TEST_F(LoopbackTest, FullUrlEmitsOneEventAndStops) {
  const auto port = start();
  // Without a Full-Url header the callback path is served like any other path, with the page.
  ASSERT_TRUE(send_request(port, get("/cb"))->starts_with("HTTP/1.1 200 OK"));  // no Full-Url: the page again
  // Header names match case-sensitively, so "full-url" is ignored too and no event is emitted.
  ASSERT_TRUE(send_request(port, get("/cb", "full-url: http://wrong-case/\r\n"))->starts_with("HTTP/1.1 200 OK"));
  EXPECT_TRUE(log_.snapshot().empty());
  const std::string url = "http://localhost:" + std::to_string(port) + "/?code=abc&state=xyz";
  // The spaces around the header value are trimmed: the payload equals the bare URL, JSON-encoded.
  const auto reply = send_request(port, get("/cb", "Host: localhost\r\nFull-Url:  " + url + " \r\n"));
  ASSERT_TRUE(reply.has_value());
  // A valid callback gets no reply at all; the connection is just closed.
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
  // The four bytes are sent raw, with no HTTP head, and still stop the listener.
  EXPECT_EQ(send_request(by_magic, std::string("\x01\x03\x03\x07", 4)), "");
  EXPECT_TRUE(stopped(by_magic));
  EXPECT_TRUE(log_.snapshot().empty());
}

TEST_F(LoopbackTest, LongRedirectStillGetsThePageAndJunkGetsNothing) {
  const auto port = start();
  const std::string long_query = "/?code=" + std::string(9000, 'c') + "&state=s";
  EXPECT_TRUE(send_request(port, get(long_query, "Cookie: " + std::string(3000, 'k') + "\r\n"))->starts_with("HTTP/1.1 200 OK"));
  // A malformed request line, a header line without a colon, and a head made longer than
  // kMaxRequestHeadBytes by its path are each closed without a reply.
  EXPECT_EQ(send_request(port, "garbage\r\n\r\n"), "");
  EXPECT_EQ(send_request(port, get("/", "no colon here\r\n")), "");
  EXPECT_EQ(send_request(port, get("/" + std::string(kMaxRequestHeadBytes, 'x'))), "");
  // Junk does not stop the listener: a later request is still served, and /exit then ends it.
  EXPECT_TRUE(send_request(port, get("/again"))->starts_with("HTTP/1.1 200 OK"));
  EXPECT_EQ(send_request(port, get("/exit")), "");
}

// Another local account may read the sign-in's state from the browser's command line and
// deliver a callback of its own; the listener must not take it.
TEST_F(LoopbackTest, AnotherUsersConnectionGetsNothingAndEmitsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const auto port = start();
  const std::string callback = get("/cb", "Full-Url: http://127.0.0.1:" + std::to_string(port) + "/?code=theirs&state=s\r\n");
  for (const std::string& request : {get("/?code=theirs&state=s"), callback, get("/exit")}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is dropped before the user, since once the user id changes the group can no
      // longer be changed; exit code 2 marks a failed switch.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const auto reply = send_request(port, request);
      ::_exit(reply && reply->empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits 0 only when the listener closed without answering it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << request << " was answered";
  }
  EXPECT_TRUE(log_.snapshot().empty());
  // Refusing the other user does not stop the listener.
  EXPECT_TRUE(send_request(port, get("/?code=c&state=s"))->starts_with("HTTP/1.1 200 OK"));  // this user still is served
}

// A client that closes at once leaves a row owned by uid 0, which root's listener would take as
// its own (so only a run as root can show the fault). The first connection holds the listener
// while the second sends its callback and closes, so the check runs only after the close.
TEST_F(LoopbackTest, ACallbackFromAConnectionClosedBeforeTheCheckIsRefused) {
  const auto port = start();
  // The holding connection is accepted first and sends nothing yet, so the listener waits on it
  // while the second connection queues behind.
  const int holding = connect_to(port);
  ASSERT_GE(holding, 0);
  const int closing = connect_to(port);
  ASSERT_GE(closing, 0);
  const std::string callback = get("/cb", "Full-Url: http://127.0.0.1:" + std::to_string(port) + "/?code=theirs&state=s\r\n");
  // The callback is sent in full before the close, so only the ownership check can refuse it.
  ASSERT_EQ(::send(closing, callback.data(), callback.size(), MSG_NOSIGNAL), static_cast<ssize_t>(callback.size()));
  ::close(closing);
  // Releasing the holder with an ordinary request lets the listener go on to the already closed
  // connection.
  const std::string release = get("/");
  ::send(holding, release.data(), release.size(), MSG_NOSIGNAL);
  ::close(holding);

  // Connections are taken in order: once this one is answered, the closed one has been judged.
  const auto reply = send_request(port, get("/?code=c&state=s"));
  // Had the closed connection's callback been taken, the listener would have stopped and this
  // connection would fail.
  ASSERT_TRUE(reply.has_value()) << "the listener stopped";
  EXPECT_TRUE(reply->starts_with("HTTP/1.1 200 OK")) << *reply;
  EXPECT_TRUE(log_.snapshot().empty());
}

TEST(SocketOwnerTest, OnlyAnEstablishedRowWithAnInodeNamesItsOwner) {
  sockaddr_in browser{};
  browser.sin_family = AF_INET;
  browser.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  browser.sin_port = htons(0xB4F0);
  sockaddr_in listener = browser;
  listener.sin_port = htons(0x99B3);
  sockaddr_in closed_browser = browser;
  closed_browser.sin_port = htons(0xB4F1);
  // Addresses are rendered as the table writes them: the IPv4 address as eight hex digits in the
  // table's byte order and the port as four; in tcp6 form the same address appears IPv4-mapped in
  // 32 digits.
  EXPECT_EQ(platform::socket_table_address(browser, false), "0100007F:B4F0");
  EXPECT_EQ(platform::socket_table_address(browser, true), "0000000000000000FFFF00000100007F:B4F0");

  const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // Row 0 is the listening socket, row 1 the listener's accepted end owned by uid 1000, and row 2
  // the browser's end, whose state, uid and inode each case picks.
  const auto table = [&](const std::string& state, const std::string& uid, const std::string& inode) {
    return header + "   0: 0100007F:99B3 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 3268 1\n" +
           "   1: 0100007F:99B3 0100007F:B4F0 01 00000000:00000000 00:00000000 00000000  1000        0 3269 1\n" +
           "   2: 0100007F:B4F0 0100007F:99B3 " + state + " 00000000:00000000 00:00000000 00000000  " + uid +
           "        0 " + inode + " 1\n";
  };
  // Row 0's remote address is in lower case, so matching must ignore letter case; row 1 is a
  // closing connection owned by uid 0.
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:B4F0 0000000000000000ffff00000100007f:99B3 01 00000000:00000000 00:00000000 00000000  1002        0 1 1\n"
      "   1: 0000000000000000FFFF00000100007F:B4F1 0000000000000000FFFF00000100007F:99B3 05 00000000:00000000 03:00000F9C 00000000     0        0 0 3\n";
  struct Case {
    const char* what;
    std::string table;
    bool tcp6;
    sockaddr_in local, remote;
    uid_t expected;
    bool accepted;
  };
  const Case cases[] = {
      {"established, the expected uid", table("01", "1001", "3270"), false, browser, listener, 1001, true},
      {"the listener's own accepted socket is not the browser's", table("01", "1001", "3270"), false, listener, browser, 1001, false},
      {"another uid", table("01", "1001", "3270"), false, browser, listener, 1000, false},
      {"closed: time-wait, uid 0", table("06", "0", "0"), false, browser, listener, 0, false},
      {"closed: fin-wait-2, uid 0", table("05", "0", "0"), false, browser, listener, 0, false},
      {"closed: close-wait, still the expected uid", table("08", "1001", "3270"), false, browser, listener, 1001, false},
      {"established without an inode", table("01", "0", "0"), false, browser, listener, 0, false},
      {"no row for the addresses", table("01", "1001", "3270"), false, browser, browser, 1001, false},
      {"tcp6: established, letters in either case", tcp6, true, browser, listener, 1002, true},
      {"tcp6: closed, uid 0", tcp6, true, closed_browser, listener, 0, false},
      {"tcp6 text read as tcp", tcp6, false, browser, listener, 1002, false},
  };
  for (const auto& c : cases) {
    const auto owner = platform::owner_in_socket_table(c.table, platform::socket_table_address(c.local, c.tcp6),
                                                       platform::socket_table_address(c.remote, c.tcp6));
    // A case passes when the owner equals expected exactly if accepted is set, so the closed rows
    // showing uid 0 must not yield 0.
    EXPECT_EQ(owner == c.expected, c.accepted) << c.what;
  }
}

// The path loses its query string, and header names match exactly, so FULL-URL is not Full-Url; a
// head without its closing blank line does not parse.
TEST(LoopbackRequestTest, ParsesPathAndCaseSensitiveHeaders) {
  const auto request = parse_loopback_request("GET /cb?x=1 HTTP/1.1\r\nHost: localhost:5\r\nFULL-URL: no\r\n\r\n");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->path, "/cb");
  EXPECT_EQ(request->host, std::optional<std::string>("localhost:5"));
  EXPECT_EQ(request->full_url, std::nullopt);
  EXPECT_EQ(parse_loopback_request("GET / HTTP/1.1\r\n"), std::nullopt);
}

}  // namespace
}  // namespace lumen
