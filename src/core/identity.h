#pragma once
// The names other programs and files know this application by, in one place.

#include <filesystem>
#include <string_view>

namespace sayvo {

inline constexpr std::string_view kAppVersion = SAYVO_VERSION;  // the build's project version
inline constexpr std::string_view kBundleIdentifier = "app.sayvo.desktop";

// $HOME joined with "Library/Logs/Sayvo", where the event log and debug copies go; empty when HOME is unset.
std::filesystem::path log_folder();

}  // namespace sayvo
