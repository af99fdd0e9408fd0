// The channel between the page and the host in the real window: where the window may go,
// which page load a call, an answer or a key belongs to, and calls whose text is not valid.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "e2e/window_fixture.hpp"
#include "src/host/args.hpp"

namespace lumen::e2e {
namespace {

const nlohmann::json kTrue = {{"ok", true}, {"value", true}};

// A page on 127.0.0.1 that counts the requests it is sent. The web view may open a connection
// ahead of a navigation it then refuses; only a request means something was loaded.
class ForeignPage {
 public:
  ForeignPage() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    thread_ = std::thread([this] { serve(); });
  }
  ~ForeignPage() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  ForeignPage(const ForeignPage&) = delete;
  ForeignPage& operator=(const ForeignPage&) = delete;

  const std::string& url() const { return url_; }
  int requests() const { return requests_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      pollfd sent{client, POLLIN, 0};
      char buffer[4096];
      if (::poll(&sent, 1, 2000) > 0 && ::read(client, buffer, sizeof buffer) > 0) {
        ++requests_;
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>foreign</p>";
        (void)!::write(client, reply.data(), reply.size());
      }
      ::close(client);
    }
  }

  int listener_ = -1;
  std::string url_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// The channel key of the running page, read from the bridge's next message.
constexpr const char* kReadKey = R"(new Promise((resolve) => {
    const stringify = JSON.stringify;
    JSON.stringify = (value, ...rest) => {
      if (value && value.key) { JSON.stringify = stringify; resolve(value.key); }
      return stringify(value, ...rest);
    };
    window.__lumen.invoke("plugin:app|version");
  }))";

// Posts a call straight to the host with `key` and says whether the event it asks for arrived.
std::string event_from_raw_call(const std::string& key, const std::string& event) {
  return R"(new Promise(async (resolve) => {
      let arrived = false;
      await window.__lumen.listen(")" + event + R"(", () => { arrived = true; });
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({key: ")" + key + R"(", id: 424242,
          cmd: "e2e_emit_from_worker", args: {event: ")" + event + R"(", payload: 1}}));
      setTimeout(() => resolve(arrived), 1500);
    }))";
}

TEST_F(MainWindow, WindowStaysOnTheAppAndOpensNoOtherWindow) {
  ForeignPage foreign;
  const std::string& url = foreign.url();
  const std::string attempts[] = {
      "location.href = '" + url + "'",
      "location.assign('data:text/html,<p>foreign</p>')",
      "window.__opened = window.open('" + url + "')",
      "const a = document.createElement('a'); a.href = '" + url + "'; a.target = '_blank'; document.body.append(a); a.click()",
  };
  for (const std::string& attempt : attempts) {
    run("(setTimeout(() => { " + attempt + " }, 0), true)");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto page = run(R"(window.__lumen.invoke("path_exists", {path: "/"}).then((answer) =>
        ({href: location.href, answer, opened: window.__opened ?? null})))");
    EXPECT_EQ(page, (nlohmann::json{{"ok", true},
                                    {"value", {{"href", "lumen://app/index.html"}, {"answer", true}, {"opened", nullptr}}}}))
        << attempt;
  }
  EXPECT_EQ(foreign.requests(), 0);
}

TEST_F(MainWindow, KeyOfAnEarlierPageLoadOpensNothing) {
  const auto old_key = run(kReadKey);
  ASSERT_TRUE(old_key["ok"].get<bool>()) << old_key.dump();
  ASSERT_TRUE(reload());

  EXPECT_EQ(run(event_from_raw_call(old_key["value"].get<std::string>(), "e2e-stale")),
            (nlohmann::json{{"ok", true}, {"value", false}}));
  // The same call with the new page's key goes through, so only the old key was refused.
  const auto new_key = run(kReadKey);
  ASSERT_TRUE(new_key["ok"].get<bool>()) << new_key.dump();
  EXPECT_NE(new_key["value"], old_key["value"]);
  EXPECT_EQ(run(event_from_raw_call(new_key["value"].get<std::string>(), "e2e-fresh")), kTrue);
}

TEST_F(MainWindow, AnswersForAnEarlierPageLoadNeverSettleTheNewPagesCalls) {
  ASSERT_EQ(run(R"((window.__old = Array.from({length: 100}, () =>
      window.__lumen.invoke("e2e_slow_task", {ms: 4000, value: "old"})), true))"),
            kTrue);
  ASSERT_TRUE(reload());
  // The old page's answers come while these calls, numbered from 1 again, are still waiting.
  const auto answers = run(R"(Promise.all(Array.from({length: 100}, () =>
      window.__lumen.invoke("e2e_slow_task", {ms: 6000, value: "new"}))).then((values) =>
      values.filter((value) => value !== "new")))");
  EXPECT_EQ(answers, (nlohmann::json{{"ok", true}, {"value", nlohmann::json::array()}}));
}

TEST_F(MainWindow, ArgumentThatIsNotValidTextIsRejectedNamingItsKey) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* key;
  };
  const Case cases[] = {
      {"path_exists", R"({path: "\udc00"})", "path"},
      {"upload_sync", R"({token: "t", absPath: "/nowhere", relDir: "", name: "a\ud800b"})", "name"},
      {"upload_paths", R"({token: "t", paths: ["/ok", "\udfff"], folderId: null})", "paths"},
  };
  for (const Case& call : cases) {
    const auto answer = run(std::string("Promise.race([window.__lumen.invoke(\"") + call.cmd + "\", " + call.args +
                            R"(), new Promise((_, reject) => setTimeout(() => reject({unanswered: true}), 3000))]))");
    ASSERT_EQ(answer["type"], "string") << call.cmd << ": " << answer.dump();
    const std::string expected = invalid_args_text(call.key, call.cmd, "");
    EXPECT_TRUE(answer["value"].get<std::string>().starts_with(expected)) << answer.dump();
    EXPECT_GT(answer["value"].get<std::string>().size(), expected.size()) << "no reason given";
  }
  // The channel still answers afterwards.
  EXPECT_EQ(run(R"(window.__lumen.invoke("path_exists", {path: "/"}))"), kTrue);
}

// An argument nested deeper than the bridge reads is refused as such, naming its key, and not
// taken for text that is not valid.
TEST_F(MainWindow, ArgumentNestedTooDeepIsRejectedSayingSo) {
  const std::string deep = "JSON.parse(\"[\".repeat(200) + \"]\".repeat(200))";
  const auto answer = run(R"(Promise.race([window.__lumen.invoke("path_exists", {path: )" + deep +
                          R"(}), new Promise((_, reject) => setTimeout(() => reject({unanswered: true}), 3000))]))");
  ASSERT_EQ(answer["type"], "string") << answer.dump();
  const std::string text = answer["value"].get<std::string>();
  EXPECT_TRUE(text.starts_with(invalid_args_text("path", "path_exists", ""))) << text;
  EXPECT_NE(text.find("deeper than"), std::string::npos) << text;
  EXPECT_EQ(text.find("not valid text"), std::string::npos) << text;
}

}  // namespace
}  // namespace lumen::e2e
