// Signing in through the real window: by password in the dialog, and through the browser,
// the test playing the browser against the stand-in's web host and the program's loopback.
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <filesystem>
#include <regex>
#include <string>

#include "e2e/sign_in_steps.hpp"

namespace lumen::e2e {
namespace {

// No session bus here (see with_display), so no credential store answers.
constexpr const char* kNotRemembered =
    "Your sign-in could not be saved on this computer, so you will need to sign in again next time.";

struct Reply {
  long status = 0;
  std::string location;
  std::string body;
};

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request as a browser sends it, redirects not followed; a form body makes it a POST.
Reply browse(const std::string& url, const std::string& form = {}, const std::string& header = {}) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = header.empty() ? nullptr : curl_slist_append(nullptr, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!form.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) reply.location = location;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

std::string form_escape(const std::string& text) {
  char* escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
  std::string out(escaped);
  curl_free(escaped);
  return out;
}

// The web host's form as a browser submits it: its hidden fields as the page gave them, and
// what the user typed.
std::string filled_form(const std::string& page, const std::string& email, const std::string& password) {
  static const std::regex hidden(R"re(<input type="hidden" name="([a-z_]+)" value="([^"]*)">)re");
  std::string form;
  for (auto at = std::sregex_iterator(page.begin(), page.end(), hidden); at != std::sregex_iterator(); ++at) {
    form += (*at)[1].str() + "=" + form_escape((*at)[2].str()) + "&";
  }
  return form + "email=" + form_escape(email) + "&password=" + form_escape(password) + "&code=&action=sign-in";
}

class SignIn : public SignInWindow {
 protected:
  // The system's opener for web links is a stand-in that notes each address it is given, as a
  // browser would receive it.
  void prepare_home() override {
    SignInWindow::prepare_home();
    install_browser_stand_in(home_, opened());
  }

  std::filesystem::path opened() const { return home_ / "opened.txt"; }

  // The first address the program asked the browser to open.
  std::string first_opened() {
    std::string text;
    testing::eventually([&] {
      text = testing::read_file(opened());
      return text.find('\n') != std::string::npos;
    });
    return text.substr(0, text.find('\n'));
  }
};

TEST_F(SignIn, ByPasswordShowsTheAccountsFilesAndSaysTheSignInIsNotKeptWithoutAStore) {
  const auto account = account_with_file("Quarterly report.txt");
  expect_sign_in_dialog();
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Quarterly report.txt");
  EXPECT_EQ(wait_for("document.body.innerText.includes(" + nlohmann::json(kNotRemembered).dump() + ")"),
            (nlohmann::json{{"ok", true}, {"value", true}}));
}

TEST_F(SignIn, ThroughTheBrowserAndTheLoopback) {
  const auto account = account_with_file("Holiday plan.txt");
  const auto button = dialog_button("Sign in with Google or Microsoft");
  ASSERT_FALSE(button.empty());
  ASSERT_EQ(driver_->click(button), "");

  // The stand-in serves the web host's pages beside the API, as the dev build compiles them in.
  const std::string api_base = compiled_in_service().api_base;
  const std::string web_host = api_base.substr(0, api_base.size() - std::string("/api").size());
  const std::string asked = first_opened();
  ASSERT_TRUE(asked.starts_with(web_host + "/desktop-auth?"))
      << "opened: " << asked << "\nThe window shows: " << run("document.body.innerText");
  std::smatch query;
  const std::string query_text = asked.substr(asked.find('?') + 1);
  ASSERT_TRUE(std::regex_match(query_text, query, std::regex(R"(port=([0-9]+)&state=[^&]+&code_challenge=[A-Za-z0-9_-]{43})")))
      << asked;
  const std::string port = query[1];

  const Reply page = browse(asked);
  ASSERT_EQ(page.status, 200) << page.body;
  const Reply signed_in = browse(web_host + "/desktop-auth", filled_form(page.body, account.email, account.password));
  ASSERT_EQ(signed_in.status, 302) << signed_in.body;
  ASSERT_TRUE(signed_in.location.starts_with("http://127.0.0.1:" + port + "/?code=")) << signed_in.location;

  // The loopback's page sends its own address back from a script; the test does what it does.
  const Reply landing = browse(signed_in.location);
  ASSERT_EQ(landing.status, 200);
  EXPECT_NE(landing.body.find("fetch(\"http://127.0.0.1:" + port + "/cb\""), std::string::npos) << landing.body;
  browse("http://127.0.0.1:" + port + "/cb", {}, "Full-Url: " + signed_in.location);

  expect_signed_in_showing(account.email, "Holiday plan.txt");
  // The listener stopped with the callback: nothing answers on its port any more.
  EXPECT_EQ(browse(signed_in.location).status, 0);
}

}  // namespace
}  // namespace lumen::e2e
