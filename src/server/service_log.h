#pragma once
// The service's log: one line per call to standard error, with a UTC time stamp. Never pass a password, a
// token or dictated text; lengths and counts only.

#include <string_view>

namespace sayvo::server {

void service_log(std::string_view line);

}  // namespace sayvo::server
