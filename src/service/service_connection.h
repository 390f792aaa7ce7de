#pragma once
// How this process reaches its service: the time limits of each kind of call, and the built-in service it makes
// sure of (null where nothing may be started).

#include <memory>

#include "service/builtin_service.h"
#include "service/timeouts.h"

namespace sayvo::service {

struct ServiceConnection {
  ServiceTimeouts timeouts;
  std::shared_ptr<BuiltinService> builtin;

  // Has the built-in service started again (in the background) if it is the one in use and has ended.
  void ensure_running() const {
    if (builtin) builtin->ensure_running_in_background();
  }
};

}  // namespace sayvo::service
