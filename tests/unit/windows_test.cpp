// HUD placement, the main window's height, and the window commands against a recording shell.

#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/windows.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/dispatch.h"

namespace sayvo {
namespace {

TEST(WindowArithmetic, HudSitsAtTheBottomCentreInPhysicalPixels) {
  // At scale 2 the HUD is 400×360 physical pixels, so x = (3024 − 400) / 2 = 1312 and y = 1964 −
  // 360 = 1604.
  EXPECT_EQ(hud_position({{0, 0}, {3024, 1964}, 2.0}).x, 1312);
  EXPECT_EQ(hud_position({{0, 0}, {3024, 1964}, 2.0}).y, 1604);
  // A monitor at a negative or nonzero origin shifts the result by that origin: x = 1920 + (1280 −
  // 200) / 2.
  auto offset = hud_position({{1920, -100}, {1280, 1024}, 1.0});
  EXPECT_EQ(offset.x, 1920 + 540);
  EXPECT_EQ(offset.y, -100 + 1024 - 180);
  EXPECT_EQ(hud_position({{0, 0}, {201, 180}, 1.0}).x, 0);  // (201 − 200) / 2 truncates
  // A bottom panel 40 px high and a left one 60 px wide: the HUD sits above the one, centred beside the other.
  auto panelled = hud_position({{0, 0}, {1920, 1080}, 1.0, {{60, 0}, {1860, 1040}}});
  EXPECT_EQ(panelled.x, 60 + 830);
  EXPECT_EQ(panelled.y, 1040 - 180);
}

TEST(WindowArithmetic, MainWindowHeightIsClampedScaledAndCentred) {
  struct Case {
    double height, scale;
    std::uint32_t width_px, height_px;
  };
  // The height is clamped to 360–900 logical pixels and then multiplied by the scale. 512.5 rounds
  // up to 513. The width is 460 logical pixels, so scale 2 gives 920.
  for (Case c : {Case{100, 1, 460, 360}, Case{2000, 1, 460, 900}, Case{500, 2, 920, 1000}, Case{512.5, 1, 460, 513}}) {
    WindowGeometry geometry = main_window_geometry(c.height, c.scale, std::nullopt, std::nullopt);
    EXPECT_EQ(geometry.size.width, c.width_px) << c.height;
    EXPECT_EQ(geometry.size.height, c.height_px) << c.height;
    // With no current position and size, only a size is produced.
    EXPECT_FALSE(geometry.position);
  }
  WindowGeometry centred =
      main_window_geometry(500, 1, platform::PhysicalPosition{100, 100}, platform::PhysicalSize{460, 800});
  ASSERT_TRUE(centred.position);
  EXPECT_EQ(centred.position->x, 100);
  EXPECT_EQ(centred.position->y, 250);  // 400 + 100 − 250

  // A 700 px work area below a 32 px top panel: shorter than asked, never above or below the area.
  platform::PhysicalRectangle area{{0, 32}, {1366, 700}};
  // A request for 800 is cut to the 700 px area, and the window is placed at the area's top, y =
  // 32, even with no current position.
  WindowGeometry fitted = main_window_geometry(800, 1, std::nullopt, std::nullopt, area);
  EXPECT_EQ(fitted.size.height, 700u);
  ASSERT_TRUE(fitted.position);
  EXPECT_EQ(fitted.position->y, 32);
  WindowGeometry kept_inside =
      main_window_geometry(600, 1, platform::PhysicalPosition{1200, 600}, platform::PhysicalSize{460, 400}, area);
  ASSERT_TRUE(kept_inside.position);
  EXPECT_EQ(kept_inside.position->x, 1366 - 460);
  EXPECT_EQ(kept_inside.position->y, 32 + 700 - 600);
}

class WindowCommands : public ::testing::Test {
 protected:
  // The state is built from fake services. `call` takes the shell to act on, so a test can pass a
  // shell that has no windows.
  WindowCommands() : state(fakes.services()) {}
  CommandResult call(platform::FakeShell& on, std::string_view name, const Json& arguments = Json::object()) {
    return testing::dispatch_and_wait(table, {on, state}, name, arguments);
  }
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state;
  CommandTable table = make_command_table();
};

TEST_F(WindowCommands, ActOnTheirWindowAndAnswerNull) {
  EXPECT_EQ(call(shell, "win_hide"), OrderedJson(nullptr));
  EXPECT_EQ(call(shell, "win_minimize"), OrderedJson(nullptr));
  EXPECT_EQ(call(shell, "set_hud_visible", {{"visible", false}}), OrderedJson(nullptr));
  EXPECT_EQ(call(shell, "set_hud_visible", {{"visible", true}}), OrderedJson(nullptr));
  EXPECT_EQ(call(shell, "set_window_height", {{"height", 500}}), OrderedJson(nullptr));
  // Setting the height issues a resize and then a move, and the move lands on the same 100,250 as
  // in the centring case above.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"hide main", "minimize main", "hide hud", "show hud",
                                                     "set_size 460x500 main", "set_position 100,250 main"}));
  EXPECT_EQ(call(shell, "set_hud_theme", {{"theme", "dark"}}), OrderedJson(nullptr));
  // The theme command makes no shell call; it emits a "hud-theme" event carrying the theme name.
  EXPECT_EQ(shell.events().back().event, "hud-theme");
  EXPECT_EQ(shell.events().back().payload, "dark");
}

TEST_F(WindowCommands, MissingWindowsMakeThemDoNothing) {
  // A shell built with an empty window set has no windows. Every command still answers null and
  // records neither calls nor events.
  platform::FakeShell bare(std::set<std::string>{});
  for (const char* command : {"win_hide", "win_minimize"}) EXPECT_EQ(call(bare, command), OrderedJson(nullptr));
  EXPECT_EQ(call(bare, "set_window_height", {{"height", 500}}), OrderedJson(nullptr));
  EXPECT_EQ(call(bare, "set_hud_visible", {{"visible", true}}), OrderedJson(nullptr));
  EXPECT_EQ(call(bare, "set_hud_theme", {{"theme", "dark"}}), OrderedJson(nullptr));
  EXPECT_TRUE(bare.calls().empty());
  EXPECT_TRUE(bare.events().empty());
}

TEST_F(WindowCommands, HudIsPanelledPlacedAndShownOrStartUpFails) {
  shell.monitor = platform::MonitorGeometry{{0, 0}, {3024, 1964}, 2.0};
  ASSERT_TRUE(configure_hud_window(shell));
  // The order matters: the panel is applied first, then the HUD is placed (matching the arithmetic
  // test's 1312,1604), then it is shown.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"apply_hud_panel hud", "set_position 1312,1604 hud", "show hud"}));

  platform::FakeShell failing;
  failing.hud_panel_error = "no X11 window";
  // A failure to apply the panel is passed back as the error of configure_hud_window.
  EXPECT_EQ(configure_hud_window(failing).error(), "no X11 window");
  platform::FakeShell no_hud(std::set<std::string>{"main"});
  // With no HUD window, configuring succeeds and does nothing.
  EXPECT_TRUE(configure_hud_window(no_hud));
  EXPECT_TRUE(no_hud.calls().empty());
}

TEST_F(WindowCommands, TrayMenuOpensAndQuits) {
  ASSERT_TRUE(setup_tray(shell));
  ASSERT_TRUE(shell.tray);
  EXPECT_EQ(shell.tray->tooltip, "Sayvo");
  ASSERT_EQ(shell.tray->menu.size(), 3u);
  EXPECT_EQ(shell.tray->menu[0].label, "Open Sayvo");
  // The menu has three entries, and the middle one has an empty id.
  EXPECT_TRUE(shell.tray->menu[1].id.empty());  // the separator
  EXPECT_EQ(shell.tray->menu[2].label, "Quit Sayvo");
  EXPECT_TRUE(shell.tray->icon_png.starts_with("\x89PNG"));
  // Choosing "open" activates the app, and choosing "quit" exits with status 0.
  shell.tray->on_menu("open");
  EXPECT_EQ(shell.calls().back(), "activate_app");
  shell.tray->on_menu("quit");
  EXPECT_EQ(shell.exit_status(), 0);
}

}  // namespace
}  // namespace sayvo
