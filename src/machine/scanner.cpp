#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/utf8.hpp"
#include "platform/env.hpp"
#include "platform/private_folder.hpp"
#include "platform/process.hpp"
#include "platform/uuid.hpp"
#include "src/machine/openers.hpp"
#include "src/machine/scanner.hpp"

namespace lumen {
namespace {

constexpr const char* kScannerNotStartedText = "Could not start the scanner helper.";
constexpr const char* kScanFailedText = "No scanner was found, or scanning failed.";

// scanimage ends with the SANE status of its failure; this one means the scan was cancelled.
constexpr int kScanCancelled = 2;

// "scan-" + a new UUID as 32 hexadecimal digits + ".png".
std::string new_scan_name() {
  std::string id = platform::uuid_v4();
  std::erase(id, '-');
  return "scan-" + id + ".png";
}

}  // namespace

std::filesystem::path scan_folder() { return platform::temp_dir() / ("lh-scan-" + std::to_string(::geteuid())); }

// scanimage takes the device from SANE_DEFAULT_DEVICE, else the first one SANE finds, and
// writes one image to the file it is given. The host names the file, so nothing the scanner
// prints can point the reply elsewhere.
CommandResult<std::vector<std::string>> scan_documents() {
  const std::filesystem::path folder = scan_folder();
  if (!platform::ensure_private_folder(folder)) return std::unexpected(kScanFailedText);
  const std::filesystem::path image = folder / new_scan_name();
  const auto run = platform::run_process({"scanimage", "--format=png", "--output-file=" + image.native()},
                                         {.capture_output = true, .discard_errors = true});
  if (!run) return std::unexpected(kScannerNotStartedText);
  std::error_code error;
  if (run->exit_code == 0 && std::filesystem::is_regular_file(image, error)) {
    return std::vector<std::string>{lossy_utf8(image.native())};
  }
  // A scan that did not complete leaves no half-written image behind.
  std::filesystem::remove(image, error);
  std::filesystem::remove(image.native() + ".part", error);
  if (run->exit_code == kScanCancelled) return std::vector<std::string>{};
  return std::unexpected(kScanFailedText);
}

}  // namespace lumen
