/*
 * Resolves the application's per-user configuration and data directories: an absolute XDG variable
 * wins, otherwise a fallback under an absolute HOME, with the bundle identifier appended; no
 * usable base gives nullopt.
 */
#include <cstdlib>

#include "platform/shell.h"

namespace sayvo::platform {

std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const char* fallback) {
  const char* base = std::getenv(variable);
  // An empty or relative value is ignored and the HOME fallback is tried.
  if (base != nullptr && base[0] == '/') return std::filesystem::path(base);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / fallback;
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_config_dir() {
  auto base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  return base ? std::optional(*base / kBundleIdentifier) : std::nullopt;
}

std::optional<std::filesystem::path> xdg_data_dir() {
  auto base = xdg_base_dir("XDG_DATA_HOME", ".local/share");
  return base ? std::optional(*base / kBundleIdentifier) : std::nullopt;
}

}  // namespace sayvo::platform
