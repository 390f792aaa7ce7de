#pragma once
// The tray item: an AppIndicator (StatusNotifierItem) with the definition's icon, tooltip and menu.

#include <libayatana-appindicator/app-indicator.h>

#include "platform/shell.h"

namespace sayvo::platform {

// Main thread. The menu calls `tray.on_menu`: the definition must outlive the indicator.
AppIndicator* create_tray_indicator(const TrayDefinition& tray);

}  // namespace sayvo::platform
