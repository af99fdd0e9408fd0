#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumen {

// The update manifest the update host serves:
//   {"version": "1.2.0", "notes": "…", "pub_date": "2026-12-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of the .minisig file>"}}}
struct PlatformArtifact {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformArtifact, std::less<>> platforms;
  nlohmann::json raw;
};

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view body);

// This build's key in the manifest's platform table, such as "linux-x86_64".
std::string_view update_target();

}  // namespace lumen
