#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumen::e2e {

// A WebKitWebDriver on a loopback port, driving the program under test in "--automation"
// mode with its own HOME and XDG folders.
class WebDriverSession {
 public:
  WebDriverSession(const std::string& program, const std::string& home);
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  bool started() const { return !session_.empty(); }
  const std::string& failure() const { return failure_; }

  // The longest an async script may run before the driver gives up on it: above the longest
  // wait a test asks for (60 s), which the driver's own 30 s default would cut short.
  static constexpr long kScriptTimeoutMs = 120000;

  // Runs an async script in the page; its last argument is the callback that ends it.
  nlohmann::json execute_async(const std::string& script);

  // The first element the XPath expression finds, as the driver names it; empty when none.
  std::string find_element(const std::string& xpath);
  // Acts on an element as a person would: a pointer click at its centre, keys typed into it.
  // Each returns the driver's error text, empty when it succeeded.
  std::string click(const std::string& element);
  std::string type(const std::string& element, const std::string& text);
  // Scripts run in the frame the element shows, until switch_to_top; each returns the driver's
  // error text, empty when it succeeded.
  std::string switch_to_frame(const std::string& element);
  std::string switch_to_top();
  // Resizes the program's window as a person dragging its edge would; the driver's error text,
  // empty when it succeeded.
  std::string set_window_size(int width, int height);

 private:
  nlohmann::json request(const std::string& method, const std::string& path, const nlohmann::json& body);
  std::string element_command(const std::string& element, const std::string& command, const nlohmann::json& body);
  static std::string error_of(const nlohmann::json& reply);

  int driver_pid_ = -1;
  int port_ = 0;
  std::string session_;
  std::string failure_;
};

}  // namespace lumen::e2e
