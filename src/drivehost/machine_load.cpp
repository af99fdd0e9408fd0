#include "src/drivehost/machine_load.hpp"

#include <charconv>
#include <thread>

#include "platform/text_file.hpp"

namespace lumen::drivehost {

std::optional<double> cpu_pressure(std::string_view pressure) {
  constexpr std::string_view kSome = "some avg10=";
  if (!pressure.starts_with(kSome)) return std::nullopt;
  double percent = 0;
  const auto parsed = std::from_chars(pressure.data() + kSome.size(), pressure.data() + pressure.size(), percent);
  if (parsed.ec != std::errc{}) return std::nullopt;
  return percent;
}

int runnable_threads(std::string_view loadavg) {
  std::size_t field_start = 0;
  for (int skipped = 0; skipped < 3; ++skipped) {
    field_start = loadavg.find(' ', field_start);
    if (field_start == std::string_view::npos) return 0;
    ++field_start;
  }
  int runnable = 0;
  const auto end = loadavg.data() + loadavg.size();
  const auto parsed = std::from_chars(loadavg.data() + field_start, end, runnable);
  return parsed.ec == std::errc{} && parsed.ptr != end && *parsed.ptr == '/' ? runnable : 0;
}

// The pressure figure is an average, so a look once a second sees the same machine as the one
// before it; the count of threads ready to run is of one instant.
bool machine_busy() {
  if (const auto pressure = platform::read_utf8_file("/proc/pressure/cpu")) {
    if (const auto percent = cpu_pressure(*pressure)) return *percent >= kBusyPressurePercent;
  }
  const auto loadavg = platform::read_utf8_file("/proc/loadavg");
  const unsigned processors = std::thread::hardware_concurrency();
  return loadavg && processors > 0 && runnable_threads(*loadavg) > static_cast<int>(processors);
}

}  // namespace lumen::drivehost
