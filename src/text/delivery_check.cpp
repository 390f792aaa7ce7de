#include "text/delivery_check.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/event_log.h"
#include "core/unicode.h"

namespace sayvo::text {
namespace {

// After typing the application needs a moment to show the keys: the field is read a few times before the text
// counts as not arrived.
constexpr int kReadBackAttempts = 6;
constexpr std::chrono::milliseconds kReadBackInterval{60};
constexpr std::size_t kReadBackMaxChars = 4000;

}  // namespace

Delivery check_delivery(platform::Accessibility& accessibility, const std::string& typed) {
  std::u32string scalars = unicode::to_utf32(typed);
  const std::size_t tail = std::min(scalars.size(), kReadBackMaxChars);
  const std::string expected = unicode::to_utf8(scalars.substr(scalars.size() - tail));
  Delivery delivery;
  for (int attempt = 0; attempt < kReadBackAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kReadBackInterval);
    platform::Accessibility::ReadBack read = accessibility.read_back(tail);
    if (read.application) delivery.application = read.application;
    if (!read.before_caret) break;  // not readable: no waiting for what cannot be confirmed
    delivery.outcome =
        read.before_caret->ends_with(expected) ? DictationOutcome::confirmed : DictationOutcome::mismatch;
    if (delivery.outcome == DictationOutcome::confirmed) break;
  }
  log_event(std::string("insert read back: ") + std::string(outcome_name(delivery.outcome)));
  return delivery;
}

}  // namespace sayvo::text
