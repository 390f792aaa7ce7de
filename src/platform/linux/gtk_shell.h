#pragma once
// The desktop shell on GTK 3 + WebKitGTK 4.1: the GTK main loop is the main thread; the two windows load the
// embedded pages through the "sayvo:" scheme (with the Content-Security-Policy header); the page bridge
// hands the pages' commands to the dispatch it was built with; the HUD is an override-redirect, click-through window;
// the tray is an AppIndicator. One instance per user session (a second launch shows the first one's main window).

#include <expected>
#include <memory>
#include <string>

#include "platform/shell.h"

namespace sayvo::platform {

// Fails (with the reason) when GTK cannot open a display.
std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell(PageDispatch dispatch);

}  // namespace sayvo::platform
