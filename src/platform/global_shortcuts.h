#pragma once
// System-wide key combinations delivering press and release. Linux: XGrabKey on the root window of a display
// connection and a thread of its own; the handler runs on that thread (shells marshal it to the main thread).

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sayvo::platform {

enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Accelerators like "Alt+Space", "Ctrl+Alt+Space". Each that can be had is registered and delivers; the error
  // is the system's text for the first that could not (a window manager may own one).
  virtual std::expected<void, std::string> register_shortcuts(const std::vector<std::string>& accelerators,
                                                              ShortcutHandler handler) = 0;
};

// The X11 implementation; nullptr when no display can be opened.
std::unique_ptr<GlobalShortcuts> make_system_global_shortcuts();

}  // namespace sayvo::platform
