#pragma once

#include <optional>
#include <string_view>

namespace lumen::drivehost {

// Busy: threads ready to run waited for a processor this share (percent) of the last ten
// seconds or more.
inline constexpr double kBusyPressurePercent = 10.0;

// The share of the last ten seconds (percent) in which some thread ready to run waited for a
// processor, from a /proc/pressure/cpu text ("some avg10=12.50 avg60=…"); none when the text
// is not of that form.
std::optional<double> cpu_pressure(std::string_view pressure);

// The threads ready to run in a /proc/loadavg line ("0.56 0.39 1.42 3/345 12345": 3); 0 when
// the line is not of that form.
int runnable_threads(std::string_view loadavg);

// Whether threads ready to run have been waiting for a processor: some did for a tenth of the
// last ten seconds or more, or, where the kernel keeps no such figure, more are ready to run
// right now than the machine has processors. False when neither can be read.
bool machine_busy();

}  // namespace lumen::drivehost
