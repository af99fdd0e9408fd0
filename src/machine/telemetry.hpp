#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumen {

// The usage ping's body: app, appVersion, arch, installId, os, osVersion, in that order.
nlohmann::ordered_json telemetry_ping_body();

// Sends one usage ping to base + "/public/telemetry/ping" and drops the outcome: no
// Authorization, nothing retried, nothing logged. Blocks until the request ends.
void telemetry_ping(const std::string& base);

}  // namespace lumen
