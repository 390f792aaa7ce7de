#pragma once
// What each window's page may ask of the application: the HUD drives recordings and nothing else; the main
// window has its screens' commands. A page that was tricked into calling something else is refused.

#include <expected>
#include <string>
#include <string_view>

namespace sayvo {

// Fails with "command {name} is not available to the {window} window".
std::expected<void, std::string> page_may_call(std::string_view window, std::string_view command);

}  // namespace sayvo
