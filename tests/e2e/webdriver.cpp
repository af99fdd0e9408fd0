/*
 * Starts a WebKitWebDriver child process and speaks the W3C WebDriver protocol to it as JSON over
 * HTTP through libcurl. The constructor forks the driver, opens a session that launches the
 * program with "--automation", and sets the script time-out; only then does started() report true.
 * Every command goes through request, and the element and frame commands turn the reply into error
 * text through error_of. The destructor deletes the session before terminating and reaping the
 * driver.
 */
#include "e2e/webdriver.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace lumen::e2e {
namespace {

// Binding with port zero lets the kernel pick an unused port; getsockname reads the number back,
// and the socket is closed so the driver can bind that port itself.
int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// libcurl write callback: appends each chunk to the std::string given as WRITEDATA. Returning size
// * count tells curl every byte was taken; any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

WebDriverSession::WebDriverSession(const std::string& program, const std::string& home) {
  port_ = free_loopback_port();
  // Read before the fork so the child can compare it with its own parent.
  const pid_t test = ::getpid();
  driver_pid_ = ::fork();
  if (driver_pid_ == 0) {
    // A test process that aborts runs no destructor; the driver (and through it the program) must
    // not outlive it, or it would keep the display and the test's stand-in busy for later tests.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the test died between fork and prctl, the death signal would never arrive; the child then
    // has a different parent, so it quits at once.
    if (::getppid() != test) ::_exit(1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    // Reads port_ in the child's copy of this object, which the fork took after the port was
    // chosen.
    const std::string port = "--port=" + std::to_string(port_);
    ::execlp("WebKitWebDriver", "WebKitWebDriver", port.c_str(), "--host=127.0.0.1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", program}, {"args", {"--automation"}}}}}}}}};
  // The driver needs time to listen: each of up to 100 attempts first sleeps 100 ms, about 10 s in
  // all. A refused connection yields null JSON and the loop retries; a reply carrying a message is
  // a real refusal and stops it.
  for (int attempt = 0; attempt < 100 && session_.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto reply = request("POST", "/session", capabilities);
    if (reply.contains("value") && reply["value"].contains("sessionId")) {
      session_ = reply["value"]["sessionId"].get<std::string>();
    } else if (reply.contains("value") && reply["value"].contains("message")) {
      failure_ = reply["value"]["message"].get<std::string>();
      break;
    }
  }
  if (session_.empty() && failure_.empty()) failure_ = "WebKitWebDriver did not answer";
  if (!session_.empty()) {
    // If the reply's value is not null, the session is deleted and cleared, so started() is false
    // and failure() explains why.
    const auto reply = request("POST", "/session/" + session_ + "/timeouts", {{"script", kScriptTimeoutMs}});
    if (!reply.contains("value") || !reply["value"].is_null()) {
      failure_ = "WebKitWebDriver did not take the script time-out: " + reply.dump();
      request("DELETE", "/session/" + session_, nullptr);
      session_.clear();
    }
  }
}

// The session is deleted first, while the driver still runs to answer; then the driver is
// signalled and reaped so no zombie is left.
WebDriverSession::~WebDriverSession() {
  if (!session_.empty()) request("DELETE", "/session/" + session_, nullptr);
  if (driver_pid_ > 0) {
    ::kill(driver_pid_, SIGTERM);
    ::waitpid(driver_pid_, nullptr, 0);
  }
}

nlohmann::json WebDriverSession::execute_async(const std::string& script) {
  const auto reply =
      request("POST", "/session/" + session_ + "/execute/async", {{"script", script}, {"args", nlohmann::json::array()}});
  return reply.contains("value") ? reply["value"] : nlohmann::json();
}

std::string WebDriverSession::find_element(const std::string& xpath) {
  const auto reply = request("POST", "/session/" + session_ + "/element", {{"using", "xpath"}, {"value", xpath}});
  // The key W3C WebDriver gives every element reference.
  constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
  if (!reply.contains("value") || !reply["value"].is_object() || !reply["value"].contains(kElementKey)) return {};
  return reply["value"][kElementKey].get<std::string>();
}

std::string WebDriverSession::click(const std::string& element) {
  return element_command(element, "click", nlohmann::json::object());
}

std::string WebDriverSession::type(const std::string& element, const std::string& text) {
  return element_command(element, "value", {{"text", text}});
}

std::string WebDriverSession::switch_to_frame(const std::string& element) {
  return error_of(request("POST", "/session/" + session_ + "/frame",
                          {{"id", {{"element-6066-11e4-a52e-4f735466cecf", element}}}}));
}

std::string WebDriverSession::switch_to_top() {
  return error_of(request("POST", "/session/" + session_ + "/frame", {{"id", nullptr}}));
}

std::string WebDriverSession::set_window_size(int width, int height) {
  return error_of(request("POST", "/session/" + session_ + "/window/rect", {{"width", width}, {"height", height}}));
}

std::string WebDriverSession::element_command(const std::string& element, const std::string& command,
                                              const nlohmann::json& body) {
  return error_of(request("POST", "/session/" + session_ + "/element/" + element + "/" + command, body));
}

std::string WebDriverSession::error_of(const nlohmann::json& reply) {
  // Discarded comes from unparsable text, null from a failed transfer in request.
  if (reply.is_discarded() || reply.is_null()) return "no answer from the driver";
  if (reply.contains("value") && reply["value"].is_object() && reply["value"].contains("error")) {
    return reply["value"]["error"].get<std::string>() + ": " + reply["value"].value("message", std::string());
  }
  return {};
}

nlohmann::json WebDriverSession::request(const std::string& method, const std::string& path,
                                         const nlohmann::json& body) {
  CURL* curl = curl_easy_init();
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  // A null body, as DELETE passes, sends an empty payload.
  const std::string payload = body.is_null() ? std::string() : body.dump();
  std::string response;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Longer than any script may run, so the driver's own answer (a result or its time-out) arrives.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kScriptTimeoutMs / 1000 + 30);
  // With CUSTOMREQUEST, setting POSTFIELDS makes curl send a body for POST and DELETE alike; GET
  // sends none.
  if (method != "GET") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return nlohmann::json();
  // Parsing with exceptions off returns a discarded value on bad JSON instead of throwing.
  return nlohmann::json::parse(response, nullptr, false);
}

}  // namespace lumen::e2e
