#pragma once

#include "app/command_table.h"

namespace sayvo::service {

// app_state: the dashboard snapshot.
void register_dashboard_commands(CommandTable& table);

}  // namespace sayvo::service
