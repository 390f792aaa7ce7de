#pragma once
// Whole-request time-outs of the service calls. The designed values are the defaults; tests shorten them.

#include <chrono>

namespace sayvo::service {

struct ServiceTimeouts {
  std::chrono::milliseconds graphql{25'000};
  std::chrono::milliseconds admin_api{12'000};
  std::chrono::milliseconds health{6'000};
};

}  // namespace sayvo::service
