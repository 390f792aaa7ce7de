#pragma once

#include "app/command_table.h"

namespace sayvo::service {

// server_health, open_url.
void register_service_commands(CommandTable& table);

}  // namespace sayvo::service
