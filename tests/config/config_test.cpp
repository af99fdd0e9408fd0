#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <tuple>
#include <vector>

#include "config/app_context.hpp"
#include "config/csp.hpp"
#include "config/embedded_assets.hpp"
#include "config/permissions.hpp"

namespace lumen::config {
namespace {

TEST(SecurityPolicy, IsTheExactTextForTheServiceAndForTheStandIn) {
  EXPECT_EQ(content_security_policy("https://apis.lumenhold.cloud/api", kObjectStorageSource),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https://*.objects.lumenhold.cloud; "
            "media-src 'self' https://*.objects.lumenhold.cloud; frame-src https://*.objects.lumenhold.cloud; "
            "font-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://apis.lumenhold.cloud; "
            "object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
  EXPECT_NE(content_security_policy("http://127.0.0.1:47800/api")
                .find("connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:47800; "),
            std::string::npos);
}

// Test builds are dev builds: previews and thumbnails come from the stand-in's object store,
// which scripts/demo and the dev instructions start on port 47801.
TEST(SecurityPolicy, ADevBuildAdmitsTheStandInsObjectStoreAndNothingElse) {
  EXPECT_EQ(object_storage_source(), "http://127.0.0.1:47801");
  const AppContext context = build_app_context(embedded_asset_set());
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: http://127.0.0.1:47801; media-src 'self' http://127.0.0.1:47801; "
            "frame-src http://127.0.0.1:47801; font-src 'self'; "
            "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:47800; "
            "object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
}

// The host frames previews from the object store the policy names, and from nowhere else.
TEST(SecurityPolicy, SourceAdmitsOnlyItsOwnOrigin) {
  const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases = {
      {"http://127.0.0.1:47801", "http://127.0.0.1:47801/b/k?X-Sig=1", true},
      {"http://127.0.0.1:47801", "HTTP://127.0.0.1:47801", true},
      {"http://127.0.0.1:47801", "http://127.0.0.1:47800/b/k", false},
      {"http://127.0.0.1:47801", "https://127.0.0.1:47801/b/k", false},
      {"http://127.0.0.1:47801", "http://127.0.0.1/b/k", false},
      {"http://127.0.0.1:47801", "http://127.0.0.1:47801@evil.example/b/k", false},
      {"http://127.0.0.1:47801", "http://127.0.0.10:47801/", false},
      {"https://*.objects.lumenhold.cloud", "https://eu-1.objects.lumenhold.cloud/b/k", true},
      {"https://*.objects.lumenhold.cloud", "https://EU-1.Objects.Lumenhold.Cloud:443/b/k", true},
      {"https://*.objects.lumenhold.cloud", "https://objects.lumenhold.cloud/b/k", false},
      {"https://*.objects.lumenhold.cloud", "https://eu-1.objects.lumenhold.cloud.evil.example/", false},
      {"https://*.objects.lumenhold.cloud", "https://evilobjects.lumenhold.cloud/", false},
      {"https://*.objects.lumenhold.cloud", "https://eu-1.objects.lumenhold.cloud:8443/", false},
      {"https://*.objects.lumenhold.cloud", "http://eu-1.objects.lumenhold.cloud/", false},
      {"https://*.objects.lumenhold.cloud", "lumen://app/index.html", false},
      {"https://*.objects.lumenhold.cloud", "about:blank", false},
      {"https://*.objects.lumenhold.cloud", "data:text/html,x", false},
  };
  for (const auto& [source, url, admitted] : cases) EXPECT_EQ(source_admits(source, url), admitted) << source << " " << url;
}

TEST(SecurityPolicy, ApiOriginDropsThePath) {
  EXPECT_EQ(api_origin("https://apis.lumenhold.cloud/api"), "https://apis.lumenhold.cloud");
  EXPECT_EQ(api_origin("http://127.0.0.1:47800/api/v2"), "http://127.0.0.1:47800");
  EXPECT_EQ(api_origin("https://host.example"), "https://host.example");
}

TEST(GrantSet, HoldsTheCapabilitysCommandsForWindowMainOnly) {
  EXPECT_EQ(grant_set().size(), 126u);
  const std::array allowed = {
      "plugin:app|version",           "plugin:autostart|enable",        "plugin:autostart|is_enabled",
      "plugin:dialog|message",        "plugin:dialog|open",             "plugin:dialog|save",
      "plugin:event|listen",          "plugin:event|unlisten",          "plugin:notification|is_permission_granted",
      "plugin:process|restart",       "plugin:webview|set_webview_zoom", "plugin:window|close",
      "plugin:window|minimize",       "plugin:window|maximize",         "plugin:window|unmaximize",
      "plugin:window|toggle_maximize", "plugin:window|start_dragging",  "plugin:window|is_maximized",
      "plugin:updater|check",         "plugin:updater|download_and_install", "plugin:path|join",
  };
  for (const char* command : allowed) {
    EXPECT_TRUE(is_granted(command, "main", ExecutionContext::local)) << command;
    EXPECT_FALSE(is_granted(command, "other", ExecutionContext::local)) << command;
    EXPECT_FALSE(is_granted(command, "main", ExecutionContext::remote)) << command;
  }
  const std::array refused = {
      "plugin:process|exit",        "plugin:oauth|start",          "plugin:oauth|cancel",
      "plugin:window|set_title",    "plugin:window|set_size",      "plugin:window|set_position",
      "plugin:window|set_decorations", "plugin:window|hide",       "plugin:window|show",
      "plugin:window|create",       "plugin:webview|create_webview", "plugin:webview|set_webview_size",
      "plugin:window|Close",        "plugin:window|close ",        "plugin:window",
      "path_exists",                "",
  };
  for (const char* command : refused) EXPECT_FALSE(is_granted(command, "main", ExecutionContext::local)) << command;
}

TEST(AssetSet, HoldsTheFiveBuiltFilesCompressed) {
  const AssetSet assets = embedded_asset_set();
  const std::array<std::regex, 5> expected = {
      std::regex("/index\\.html"), std::regex("/assets/index-[\\w-]+\\.js"), std::regex("/assets/index-[\\w-]+\\.css"),
      std::regex("/assets/128x128-[\\w-]+\\.png"), std::regex("/assets/third-party-notices-[\\w-]+\\.js")};
  ASSERT_EQ(assets.files.size(), expected.size());
  for (const auto& pattern : expected) {
    const auto matches = std::count_if(assets.files.begin(), assets.files.end(), [&](const Asset& asset) {
      return std::regex_match(std::string(asset.path), pattern);
    });
    EXPECT_EQ(matches, 1);
  }
  EXPECT_EQ(assets.global_script_hashes.size(), 2u);
  for (const auto& hash : assets.global_script_hashes) EXPECT_TRUE(hash.starts_with("'sha256-")) << hash;
  ASSERT_EQ(assets.page_hashes.count("/index.html"), 1u);
  EXPECT_TRUE(assets.page_hashes.at("/index.html").empty());

  const Asset* page = find_asset(assets, "/index.html");
  ASSERT_NE(page, nullptr);
  const auto html = decompress_asset(*page);
  ASSERT_TRUE(html.has_value());
  EXPECT_LT(page->compressed.size(), html->size());
  for (const char* part : {"<html lang=\"en\">", "<meta charset=\"UTF-8\"", "name=\"viewport\"",
                           "<title>Lumenhold Drive</title>", "type=\"module\"", "rel=\"stylesheet\"",
                           "<div id=\"root\"></div>"}) {
    EXPECT_NE(html->find(part), std::string::npos) << part;
  }
  EXPECT_EQ(find_asset(assets, "/missing.js"), nullptr);
}

TEST(AssetSet, CorruptDataIsReportedNotServed) {
  const std::array<std::uint8_t, 4> garbage = {1, 2, 3, 4};
  EXPECT_FALSE(decompress_asset(Asset{"/x.js", garbage}).has_value());
  EXPECT_EQ(asset_mime_type("/assets/index-a.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(asset_mime_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_mime_type("/assets/128x128-a.png"), "image/png");
}

TEST(AppContext, CarriesTheWindowIconPolicyAndIdentity) {
  const AppContext context = build_app_context(embedded_asset_set());
  EXPECT_EQ(context.window.label, "main");
  EXPECT_EQ(context.window.width, 1160);
  EXPECT_EQ(context.window.height, 780);
  EXPECT_EQ(context.window.min_width, 900);
  EXPECT_EQ(context.window.min_height, 600);
  EXPECT_FALSE(context.window.decorations);
  EXPECT_FALSE(context.window.center);
  EXPECT_FALSE(context.window.zoom_hotkeys_enabled);
  EXPECT_FALSE(context.window.incognito);
  EXPECT_EQ(context.window.url, "index.html");
  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->png.size(), application_icon_png().size());
  EXPECT_EQ(context.package.version.major, 1u);
  EXPECT_EQ(context.package.version.patch, 7u);
  EXPECT_EQ(kIdentifier, "com.lumenhold.drive");
  EXPECT_EQ(context.content_security_policy.find("default-src 'self'; "), 0u);
}

}  // namespace
}  // namespace lumen::config
