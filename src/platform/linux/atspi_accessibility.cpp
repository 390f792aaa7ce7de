// The accessibility probes on Linux. X11 has no per-application trust: synthetic input works whenever the
// display offers XTEST, so both trust checks ask that. The focused element and the caret come from AT-SPI
// (character offsets, not UTF-16 units); it is only asked when a session bus exists, and one call at a time.

#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/linux/x11_backends.h"
#include "platform/linux/x11_display.h"

namespace sayvo::platform {
namespace {

constexpr int kMaxNodes = 4000;

bool has_state(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (states == nullptr) return false;
  bool present = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return present;
}

// Where an element stands in the tree: the search prunes hidden top-level windows only, because toolkits do not
// mark every container inside a window as showing (WebKitGTK's view containers never are).
enum class Level { application, window, inside };

AtspiAccessible* find_focused_child(AtspiAccessible* object, int& budget, Level children_level);

// Depth-first through the showing windows; the first focused element wins, or the focused element inside it: a
// web view holds the focus as a widget while a field of its page holds it as well. The caller unrefs the result.
AtspiAccessible* find_focused(AtspiAccessible* object, int& budget, Level level) {
  if (--budget < 0) return nullptr;
  if (level != Level::application) {
    if (has_state(object, ATSPI_STATE_FOCUSED)) {
      if (AtspiAccessible* inner = find_focused_child(object, budget, Level::inside)) return inner;
      return static_cast<AtspiAccessible*>(g_object_ref(object));
    }
    if (level == Level::window && !has_state(object, ATSPI_STATE_SHOWING)) return nullptr;
  }
  return find_focused_child(object, budget, level == Level::application ? Level::window : Level::inside);
}

AtspiAccessible* find_focused_child(AtspiAccessible* object, int& budget, Level children_level) {
  int children = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < children && budget >= 0; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (child == nullptr) continue;
    AtspiAccessible* found = find_focused(child, budget, children_level);
    g_object_unref(child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

class AtspiAccessibility final : public Accessibility {
 public:
  bool process_trusted() override { return xtest_available(); }
  bool can_post_events() override { return xtest_available(); }
  bool can_listen_events() override {
    std::lock_guard lock(display_.mutex());
    return display_.get() != nullptr;
  }
  bool request_trust() override { return xtest_available(); }  // no prompt exists on X11

  bool focused_element_readable() override {
    std::lock_guard lock(atspi_mutex_);
    AtspiAccessible* focused = focused_element();
    if (focused == nullptr) return false;
    g_object_unref(focused);
    return true;
  }

  std::optional<CaretContext> caret_context() override {
    std::lock_guard lock(atspi_mutex_);
    AtspiAccessible* focused = focused_element();
    if (focused == nullptr) return std::nullopt;
    std::optional<CaretContext> context;
    if (AtspiText* text = atspi_accessible_get_text_iface(focused)) {
      GError* error = nullptr;
      gint caret = atspi_text_get_caret_offset(text, &error);
      gint length = error == nullptr ? atspi_text_get_character_count(text, &error) : 0;
      gchar* value = error == nullptr ? atspi_text_get_text(text, 0, length, &error) : nullptr;
      if (error == nullptr && value != nullptr) context = CaretContext{value, caret, CaretContext::Units::scalars};
      g_free(value);
      if (error != nullptr) g_error_free(error);
      g_object_unref(text);
    }
    g_object_unref(focused);
    return context;
  }

  std::optional<std::string> executable_path() override {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
  }

  std::optional<std::string> bundle_identifier() override { return std::nullopt; }  // no bundles on Linux

 private:
  bool xtest_available() {
    std::lock_guard lock(display_.mutex());
    int event, error, major, minor;
    return display_.get() != nullptr && XTestQueryExtension(display_.get(), &event, &error, &major, &minor);
  }

  // Under atspi_mutex_. Skips this process: its own windows never hold the focus it types into.
  AtspiAccessible* focused_element() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return nullptr;
    if (!initialised_) {
      if (atspi_init() > 1) return nullptr;
      initialised_ = true;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) return nullptr;
    AtspiAccessible* found = nullptr;
    int budget = kMaxNodes;
    int applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < applications && found == nullptr; ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (application == nullptr) continue;
      if (atspi_accessible_get_process_id(application, nullptr) != static_cast<guint>(::getpid()))
        found = find_focused(application, budget, Level::application);
      g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
  }

  X11Display display_;
  std::mutex atspi_mutex_;
  bool initialised_ = false;
};

}  // namespace

std::shared_ptr<Accessibility> make_atspi_accessibility() { return std::make_shared<AtspiAccessibility>(); }

}  // namespace sayvo::platform
