#pragma once
// Clocks as this system reads them: stored times are whole seconds since the Unix epoch, stage times are whole
// milliseconds of a monotonic clock.

#include <chrono>
#include <cstdint>

namespace sayvo {

using MonotonicClock = std::chrono::steady_clock;

// Whole seconds since the Unix epoch; a clock set before the epoch reads 0.
inline std::uint64_t unix_seconds_now() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

inline std::uint64_t elapsed_ms(MonotonicClock::time_point since) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace sayvo
