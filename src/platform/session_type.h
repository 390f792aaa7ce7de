#pragma once
// Which kind of graphical session the app runs in. Under Wayland the X11 backends still run, through XWayland:
// the key state is seen and synthetic keys arrive only while an X11 application has the focus.

#include <string_view>

namespace sayvo::platform {

// True when the login session is a Wayland one (XDG_SESSION_TYPE, else a WAYLAND_DISPLAY).
bool wayland_session();

// What the user is told about it, in the log and the permissions section.
inline constexpr std::string_view kWaylandNotice =
    "This is a Wayland session. Sayvo runs through XWayland: it hears the push-to-talk key and types only while an "
    "X11 application has the focus; Wayland-native windows get nothing.";

}  // namespace sayvo::platform
