/*
 * Decides whether the session is Wayland from the environment, with the session type taking
 * precedence.
 */
#include "platform/session_type.h"

#include <cstdlib>
#include <string>

namespace sayvo::platform {

bool wayland_session() {
  // A non-empty type decides alone: "x11" gives false even when WAYLAND_DISPLAY is set.
  if (const char* type = std::getenv("XDG_SESSION_TYPE"); type != nullptr && type[0] != '\0')
    return std::string_view(type) == "wayland";
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display != nullptr && display[0] != '\0';
}

}  // namespace sayvo::platform
