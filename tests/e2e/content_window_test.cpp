// What users upload is shown in the real window, never run in it: a PDF is framed from the
// object store and shows as a document, a page that only carries a PDF's name is not framed,
// and the web view neither downloads nor reaches the clipboard by itself.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>

#include "core/api_call.hpp"
#include "core/remote_folders.hpp"
#include "e2e/answered_dialogs.hpp"
#include "platform/process.hpp"

namespace lumen::e2e {
namespace {

nlohmann::json resolved(const nlohmann::json& value) { return {{"ok", true}, {"value", value}}; }

// A one-page PDF that shows one line of text, with a correct cross-reference table.
std::string one_page_pdf(const std::string& line) {
  const std::string stream = "BT /F1 36 Tf 72 700 Td (" + line + ") Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : offsets) {
    char entry[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A page that announces itself to the window that frames it.
constexpr const char* kTellingPage =
    "<!doctype html><html><body><h1>Invoice</h1><script>parent.postMessage('framed page ran', '*');</script></body></html>";

class ContentWindow : public AnsweredDialogsWindow {
 protected:
  std::string upload(const testing::Account& account, const std::string& name, const std::string& bytes) {
    const auto local = home_ / "to-upload" / name;
    testing::write_file(local, bytes);
    const auto uploaded = upload_file(default_api_base(), account.token, local, name, std::nullopt, {});
    EXPECT_TRUE(uploaded.has_value()) << name;
    return uploaded ? uploaded->id : std::string();
  }

  // What someone without an account can do: send a file into the account's folder through a
  // file request's upload page, with whatever name and type they choose. Gives the file's id.
  std::expected<std::string, std::string> send_through_file_request(const testing::Account& account, const std::string& folder,
                                                                   const std::string& name, const std::string& type,
                                                                   const std::string& bytes) {
    auto client = make_http_client();
    if (!client) return std::unexpected("no client");
    const auto folder_id = find_or_create_folder(default_api_base(), account.token, std::nullopt, folder);
    if (!folder_id) return std::unexpected("no folder");
    const auto made = fetch_body(*client, api_request(HttpMethod::post, default_api_base(), "/file-requests",
                                                      bearer_value(account.token), nlohmann::json{{"folderId", *folder_id}}.dump()));
    if (!made) return std::unexpected("no file request");
    const std::string boundary = "----lumen-e2e";
    HttpRequest upload;
    upload.method = HttpMethod::post;
    upload.url = nlohmann::json::parse(*made).value("url", std::string());
    upload.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
    upload.body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"" + name +
                  "\"\r\nContent-Type: " + type + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    if (!fetch_body(*client, upload)) return std::unexpected("the upload page refused " + upload.url + " after " + *made);
    const auto listing = fetch_body(*client, api_request(HttpMethod::get, default_api_base(), "/storage/browse?folderId=" + *folder_id,
                                                         bearer_value(account.token)));
    if (!listing) return std::unexpected("no listing");
    const auto shown = nlohmann::json::parse(*listing);
    for (const auto& file : shown["files"]) {
      if (file.value("name", std::string()) == name) return file.value("id", std::string());
    }
    return std::unexpected("not in the folder: " + *listing);
  }

  std::string download_url(const testing::Account& account, const std::string& id) {
    auto client = make_http_client();
    if (!client) return {};
    const auto body = fetch_body(*client, api_request(HttpMethod::get, default_api_base(),
                                                      "/storage/files/" + id + "/download-url", bearer_value(account.token)));
    return body ? nlohmann::json::parse(*body).value("url", std::string()) : std::string();
  }

  void preview(const std::string& name) {
    click("//button[@aria-label='More actions for " + name + "']");
    click("//*[@role='menuitem' and normalize-space()='Preview']");
  }

  // The whole display as the user sees it, kept with the test output.
  void screenshot(const std::string& name) {
    std::filesystem::create_directories(LUMEN_E2E_OUTPUT);
    const auto shot = std::filesystem::path(LUMEN_E2E_OUTPUT) / name;
    EXPECT_EQ(platform::run_process({"import", "-window", "root", shot.string()})->exit_code, 0);
  }
};

TEST_F(ContentWindow, APdfPreviewShowsTheDocumentFromTheObjectStore) {
  const auto account = testing::create_account();
  upload(account, "Guide.pdf", one_page_pdf("Lumenhold preview"));
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Guide.pdf");

  preview("Guide.pdf");
  const auto framed = wait_for(R"((() => {
      const frame = document.querySelector('.preview-body iframe');
      return frame && frame.src && new URL(frame.src).origin;
    })())");
  ASSERT_EQ(framed, resolved(compiled_in_service().object_origin)) << shows();
  // The object store's frame holds the PDF, which WebKit shows in its own viewer's frame inside
  // it; that viewer draws the page, with its text, rather than an empty document.
  ASSERT_EQ(driver_->switch_to_frame(element("//div[contains(@class,'preview-body')]//iframe")), "");
  EXPECT_EQ(run("document.contentType"), resolved("application/pdf"));
  ASSERT_EQ(driver_->switch_to_frame(element("//iframe")), "");
  const auto shown = wait_for("document.body?.innerText.includes('Lumenhold preview') && location.protocol", 20000);
  const auto inside = run("({url: location.href, text: document.body?.innerText?.slice(0, 400)})");
  ASSERT_EQ(driver_->switch_to_top(), "");
  run("new Promise((resolve) => setTimeout(resolve, 4000))");
  screenshot("pdf-preview.png");
  EXPECT_EQ(shown, resolved("webkit-pdfjs-viewer:")) << "the viewer holds: " << inside.dump();
}

TEST_F(ContentWindow, APageNamedLikeAPdfIsNeitherFramedByThePreviewNorShownInAFrame) {
  const auto account = testing::create_account();
  const auto sent = send_through_file_request(account, "Inbox", "invoice.pdf", "text/html", kTellingPage);
  ASSERT_TRUE(sent.has_value()) << sent.error();
  const std::string id = *sent;
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Inbox");
  run("(window.__framedMessages = [], addEventListener('message', (e) => window.__framedMessages.push(e.data)), true)");

  click("//button[contains(@class,'name-btn') and normalize-space()='Inbox']");
  preview("invoice.pdf");
  const std::string unavailable = "Preview isn’t available for this file type. Use Download to open it.";
  EXPECT_EQ(wait_for("document.querySelector('.preview-body')?.innerText.includes(" + nlohmann::json(unavailable).dump() + ")"),
            resolved(true))
      << run("document.querySelector('.preview-body')?.innerText");
  EXPECT_EQ(run("document.querySelectorAll('iframe').length"), resolved(0));

  // Even framed by the page itself, the object store's HTML is refused by the host.
  const std::string url = download_url(account, id);
  ASSERT_FALSE(url.empty());
  run("(() => { const f = document.createElement('iframe'); f.src = " + nlohmann::json(url).dump() +
      "; document.body.append(f); return true; })()");
  run("new Promise((resolve) => setTimeout(resolve, 3000))");
  EXPECT_EQ(run("window.__framedMessages"), resolved(nlohmann::json::array()));
}

// Files reach the disk only through the app's own commands, which ask where.
TEST_F(ContentWindow, TheWebViewDownloadsNothingByItself) {
  const auto account = testing::create_account();
  const auto id = upload(account, "Notes.txt", "notes\n");
  sign_in_with_password(account.email, account.password);
  expect_signed_in_showing(account.email, "Notes.txt");
  const std::string object = download_url(account, id);
  ASSERT_FALSE(object.empty());
  for (const std::string& href : {std::string("lumen://app/index.html"), object}) {
    run("(() => { const a = document.createElement('a'); a.href = " + nlohmann::json(href).dump() +
        "; a.download = 'dropped.txt'; document.body.append(a); a.click(); a.remove(); return true; })()");
  }
  run("new Promise((resolve) => setTimeout(resolve, 3000))");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_)) {
    EXPECT_EQ(entry.path().filename().string().find("dropped"), std::string::npos) << entry.path();
  }
}

// The app copies text only on a click; a script running on its own, long after any click,
// reaches no clipboard.
TEST_F(ContentWindow, APageScriptCannotUseTheClipboardByItself) {
  const std::string later = "new Promise((resolve) => setTimeout(() => resolve(document.execCommand('copy')), 1500))";
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(run(later), resolved(false)) << attempt;
}

}  // namespace
}  // namespace lumen::e2e
