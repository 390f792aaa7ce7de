#pragma once
// The tray item: an AppIndicator (StatusNotifierItem) with the definition's icon, tooltip and menu.

#include <libayatana-appindicator/app-indicator.h>

#include "platform/shell.h"

namespace sayvo::platform {

// Main thread. The menu calls `tray.on_menu`: the definition must outlive the indicator.
AppIndicator* create_tray_indicator(const TrayDefinition& tray);

// Something shows tray icons: a StatusNotifier host registered with the watcher, or an XEmbed system tray (the
// indicator's fallback). Main thread; the D-Bus question waits at most half a second.
bool tray_host_present();

}  // namespace sayvo::platform
