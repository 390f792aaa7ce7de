/*
 * Registers the commands that hide, minimise and resize the main window and that show, hide or
 * restyle the HUD. Each first looks the window up by label, so a missing window is a quiet no-op
 * answered with null. Errors from the shell calls themselves are dropped.
 */
#include "app/commands/adapters.h"
#include "app/windows.h"

namespace sayvo::commands {

void register_window_commands(CommandTable& table) {
  table.add("win_hide", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    if (context.shell.window_exists("main")) (void)context.shell.hide_window("main");
    return nullptr;
  });
  table.add("win_minimize", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    if (context.shell.window_exists("main")) (void)context.shell.minimize_window("main");
    return nullptr;
  });
  // The height argument is in logical units: main_window_geometry clamps it and multiplies it by
  // the window's scale, which is taken as 1.0 when it cannot be read.
  table.add("set_window_height", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto height = args.number("height");
    if (!height) return std::unexpected(height.error());
    platform::Shell& shell = context.shell;
    if (!shell.window_exists("main")) return nullptr;
    double scale = shell.scale_factor("main").value_or(1.0);
    auto position = shell.outer_position("main");
    auto size = shell.outer_size("main");
    std::optional<platform::PhysicalRectangle> work_area;
    if (auto monitor = shell.monitor_of("main")) work_area = usable_area(*monitor);
    // An unreadable position or size becomes empty. The geometry then centres the window on the
    // usable area if there is one, and otherwise leaves the position alone.
    WindowGeometry geometry = main_window_geometry(*height, scale, position ? std::optional(*position) : std::nullopt,
                                                   size ? std::optional(*size) : std::nullopt, work_area);
    (void)shell.set_size("main", geometry.size);
    if (geometry.position) (void)shell.set_position("main", *geometry.position);
    return nullptr;
  });
  table.add("set_hud_visible", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto visible = args.boolean("visible");
    if (!visible) return std::unexpected(visible.error());
    if (context.shell.window_exists("hud"))
      (void)(*visible ? context.shell.show_window("hud") : context.shell.hide_window("hud"));
    return nullptr;
  });
  table.add("set_hud_theme", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto theme = args.string("theme");
    if (!theme) return std::unexpected(theme.error());
    // The theme string is sent on unchecked as the hud-theme event.
    if (context.shell.window_exists("hud")) context.shell.emit("hud-theme", *theme);
    return nullptr;
  });
}

}  // namespace sayvo::commands
