/*
 * Serves the bundled assets to WebKit under the lumen scheme. register_asset_scheme installs serve
 * as the handler with the Shell as user data and marks the scheme secure and CORS-enabled. serve
 * turns each request URI into an asset path, looks it up and decompresses it, and answers through
 * respond, which attaches the shell's content security policy to every response, 404 and 500
 * included.
 */
#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "config/assets.hpp"
#include "src/shell/gtk/shell.hpp"

namespace lumen::gtk {
namespace {

constexpr std::string_view kOrigin = "lumen://app";

// The asset path of a request URI: "lumen://app/x?y#z" → "/x"; "/" is the page itself.
std::string asset_path(std::string_view uri) {
  // Any URI that does not start with the origin yields an empty path, which serve answers with
  // 404.
  if (!uri.starts_with(kOrigin)) return {};
  std::string_view rest = uri.substr(kOrigin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest == "/") return "/index.html";
  return std::string(rest);
}

void respond(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
             const std::string& policy) {
  // The body moves to the heap and the GBytes owns it; the free function deletes the string when
  // the last reference goes, so the data stays valid while WebKit reads the stream.
  auto* copy = new std::string(std::move(body));
  const auto size = copy->size();
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), size, [](gpointer owner) { delete static_cast<std::string*>(owner); },
                                             copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference, so the bytes live on until the stream is freed.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // Setting the header set replaces the content type, so it goes in with the policy.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", std::string(mime).c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
  webkit_uri_scheme_response_set_content_type(response, std::string(mime).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const Shell& shell = *static_cast<Shell*>(data);
  const std::string& policy = shell.context.content_security_policy;
  const std::string path = asset_path(webkit_uri_scheme_request_get_uri(request));
  // An empty path skips the lookup and is answered with 404.
  const config::Asset* asset = path.empty() ? nullptr : config::find_asset(shell.context.assets, path);
  if (asset == nullptr) {
    respond(request, 404, "text/plain; charset=utf-8", "Not Found", policy);
    return;
  }
  auto body = config::decompress_asset(*asset);
  if (!body) {
    // The decompression error text becomes the body of the 500 reply.
    respond(request, 500, "text/plain; charset=utf-8", body.error(), policy);
    return;
  }
  // The MIME type is taken from the resolved path, so a request for / is typed by /index.html.
  respond(request, 200, config::asset_mime_type(path), std::move(*body), policy);
}

}  // namespace

void register_asset_scheme(Shell& shell, WebKitWebContext* context) {
  // The Shell is passed by address with no destroy callback, so it must outlive the web context.
  webkit_web_context_register_uri_scheme(context, "lumen", serve, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "lumen");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "lumen");
}

}  // namespace lumen::gtk
