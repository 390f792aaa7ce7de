#include "server/service_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace sayvo::server {

void service_log(std::string_view line) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
  std::string text = stamp;
  text.append(line);
  text.push_back('\n');
  // One write per line: stdio's own lock keeps lines from different threads whole.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace sayvo::server
