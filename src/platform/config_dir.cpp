#include <cstdlib>

#include "platform/shell.h"

namespace sayvo::platform {

std::optional<std::filesystem::path> xdg_config_dir() {
  // Relative XDG values are invalid by the base-directory rules and are ignored.
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  if (config_home != nullptr && config_home[0] == '/') return std::filesystem::path(config_home) / kBundleIdentifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config" / kBundleIdentifier;
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_data_dir() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home) / kBundleIdentifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".local/share" / kBundleIdentifier;
  return std::nullopt;
}

}  // namespace sayvo::platform
