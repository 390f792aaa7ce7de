// The accessibility probes on Linux. X11 has no per-application trust: synthetic input works whenever the
// display offers XTEST, so both trust checks ask that. The focused element and the caret come from AT-SPI
// (character offsets, not UTF-16 units); it is only asked when a session bus exists. libatspi dispatches its
// D-Bus connection on the default main context, which the toolkit's own accessibility bridge shares: every call
// runs on the thread that owns that context (the UI thread while it runs), one at a time.
// Granting Accessibility turns the desktop's accessibility bus on (org.a11y.Status.IsEnabled): Chromium,
// Electron and Qt applications expose their tree, and with it the caret, only then.

#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/event_log.h"
#include "platform/linux/x11_backends.h"
#include "platform/linux/x11_display.h"

namespace sayvo::platform {
namespace {

// Each application's search stops after this many elements, and the whole search after this long: an application
// that hangs costs libatspi's own call time-out per element.
constexpr int kMaxNodesPerApplication = 4000;
constexpr std::chrono::milliseconds kSearchTime{1500};
// How long a caller off the owning thread waits for an answer.
constexpr std::chrono::seconds kCallWait{3};

using SearchClock = std::chrono::steady_clock;

struct Budget {
  int nodes = kMaxNodesPerApplication;
  SearchClock::time_point deadline;
  bool spent() const { return nodes < 0 || SearchClock::now() > deadline; }
};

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

AtspiAccessible* find_focused_child(AtspiAccessible* object, Budget& budget, Level children_level);

// Depth-first through the showing windows; the first focused element wins, or the focused element inside it: a
// web view holds the focus as a widget while a field of its page holds it as well. The caller unrefs the result.
AtspiAccessible* find_focused(AtspiAccessible* object, Budget& budget, Level level) {
  --budget.nodes;
  if (budget.spent()) return nullptr;
  if (level != Level::application) {
    if (has_state(object, ATSPI_STATE_FOCUSED)) {
      if (AtspiAccessible* inner = find_focused_child(object, budget, Level::inside)) return inner;
      return static_cast<AtspiAccessible*>(g_object_ref(object));
    }
    if (level == Level::window && !has_state(object, ATSPI_STATE_SHOWING)) return nullptr;
  }
  return find_focused_child(object, budget, level == Level::application ? Level::window : Level::inside);
}

AtspiAccessible* find_focused_child(AtspiAccessible* object, Budget& budget, Level children_level) {
  int children = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < children && !budget.spent(); ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    if (child == nullptr) continue;
    AtspiAccessible* found = find_focused(child, budget, children_level);
    g_object_unref(child);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Runs `work` on the thread that owns the default main context: here at once when this thread owns it or can take
// it (no loop runs), else queued to its loop and awaited for a while (nullopt when it does not answer).
template <typename Result>
std::optional<Result> on_atspi_thread(std::function<Result()> work) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_acquire(context)) {
    Result result = work();
    g_main_context_release(context);
    return result;
  }
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> answer = promise->get_future();
  auto* task = new std::function<void()>([promise, work = std::move(work)] { promise->set_value(work()); });
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  if (answer.wait_for(kCallWait) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// Turns the accessibility bus on for every application that asks, through the bus launcher's own switch.
bool enable_accessibility_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                  g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (reply != nullptr) g_variant_unref(reply);
  bool enabled = error == nullptr;
  if (error != nullptr) g_error_free(error);
  g_object_unref(bus);
  return enabled;
}

class AtspiAccessibility final : public Accessibility {
 public:
  bool process_trusted() override { return xtest_available(); }
  bool can_post_events() override { return xtest_available(); }
  bool can_listen_events() override {
    std::lock_guard lock(display_.mutex());
    return display_.get() != nullptr;
  }
  // No prompt exists on X11; what the user grants is the accessibility bus for every application.
  bool request_trust() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr && enable_accessibility_bus())
      log_event("accessibility bus enabled: applications expose their text fields");
    return xtest_available();
  }

  bool focused_element_readable() override {
    return on_atspi_thread<bool>([this] {
             AtspiAccessible* focused = focused_element();
             if (focused == nullptr) return false;
             g_object_unref(focused);
             return true;
           })
        .value_or(false);
  }

  // Only the character before the caret: a long document is not copied to learn one letter.
  std::optional<CaretContext> caret_context() override {
    return on_atspi_thread<std::optional<CaretContext>>([this]() -> std::optional<CaretContext> {
             AtspiAccessible* focused = focused_element();
             if (focused == nullptr) return std::nullopt;
             std::optional<CaretContext> context;
             if (AtspiText* text = atspi_accessible_get_text_iface(focused)) {
               GError* error = nullptr;
               gint caret = atspi_text_get_caret_offset(text, &error);
               gchar* before =
                   error == nullptr && caret > 0 ? atspi_text_get_text(text, caret - 1, caret, &error) : nullptr;
               if (error == nullptr && caret <= 0) context = CaretContext{"", 0, CaretContext::Units::scalars};
               if (error == nullptr && before != nullptr)
                 context = CaretContext{before, 1, CaretContext::Units::scalars};
               g_free(before);
               if (error != nullptr) g_error_free(error);
               g_object_unref(text);
             }
             g_object_unref(focused);
             return context;
           })
        .value_or(std::nullopt);
  }

  ReadBack read_back(std::size_t max_chars) override {
    return on_atspi_thread<ReadBack>([this, max_chars]() -> ReadBack {
             AtspiAccessible* focused = focused_element();
             if (focused == nullptr) return {};
             ReadBack answer;
             if (AtspiAccessible* application = atspi_accessible_get_application(focused, nullptr)) {
               if (gchar* name = atspi_accessible_get_name(application, nullptr)) {
                 if (*name != '\0') answer.application = name;
                 g_free(name);
               }
               g_object_unref(application);
             }
             if (AtspiText* text = atspi_accessible_get_text_iface(focused)) {
               GError* error = nullptr;
               gint caret = atspi_text_get_caret_offset(text, &error);
               const gint from = caret > static_cast<gint>(max_chars) ? caret - static_cast<gint>(max_chars) : 0;
               gchar* before = error == nullptr ? atspi_text_get_text(text, from, caret, &error) : nullptr;
               if (error == nullptr && before != nullptr) answer.before_caret = before;
               g_free(before);
               if (error != nullptr) g_error_free(error);
               g_object_unref(text);
             }
             g_object_unref(focused);
             return answer;
           })
        .value_or(ReadBack{});
  }

  std::optional<std::string> executable_path() override {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
  }

  std::optional<std::string> bundle_identifier() override { return std::nullopt; }  // no bundles on Linux

  // Typing is possible exactly when the display takes synthetic keys; nobody grants it per program.
  std::optional<std::string> issue_hint(std::string_view, const std::string&) override {
    return std::string(
        "Sayvo cannot send keys on this display: the X server has no XTEST extension. Typing needs an X11 session "
        "with XTEST, which Xorg and XWayland both have. Sayvo learns where the caret is through the accessibility "
        "bus (AT-SPI); turn it on in your desktop's accessibility settings and restart the applications you type "
        "into.");
  }

 private:
  bool xtest_available() {
    std::lock_guard lock(display_.mutex());
    int event, error, major, minor;
    return display_.get() != nullptr && XTestQueryExtension(display_.get(), &event, &error, &major, &minor);
  }

  // On the owning thread. The active window first (where the user types), then every showing window, each
  // application with a budget of its own. Skips this process: its own windows never hold the focus it types into.
  AtspiAccessible* focused_element() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return nullptr;
    if (!initialised_) {
      if (atspi_init() > 1) return nullptr;
      initialised_ = true;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr) return nullptr;
    const SearchClock::time_point deadline = SearchClock::now() + kSearchTime;
    std::vector<AtspiAccessible*> applications;
    int count = atspi_accessible_get_child_count(desktop, nullptr);
    for (int i = 0; i < count; ++i) {
      AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
      if (application == nullptr) continue;
      if (atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(::getpid()))
        g_object_unref(application);
      else
        applications.push_back(application);
    }
    g_object_unref(desktop);
    AtspiAccessible* found = nullptr;
    for (AtspiAccessible* application : applications) {
      if (found != nullptr || SearchClock::now() > deadline) break;
      found = find_in_active_window(application, deadline);
    }
    for (AtspiAccessible* application : applications) {
      if (found != nullptr || SearchClock::now() > deadline) break;
      Budget budget{kMaxNodesPerApplication, deadline};
      found = find_focused(application, budget, Level::application);
    }
    for (AtspiAccessible* application : applications) g_object_unref(application);
    return found;
  }

  static AtspiAccessible* find_in_active_window(AtspiAccessible* application, SearchClock::time_point deadline) {
    AtspiAccessible* found = nullptr;
    int windows = atspi_accessible_get_child_count(application, nullptr);
    for (int i = 0; i < windows && found == nullptr; ++i) {
      AtspiAccessible* window = atspi_accessible_get_child_at_index(application, i, nullptr);
      if (window == nullptr) continue;
      if (has_state(window, ATSPI_STATE_ACTIVE)) {
        Budget budget{kMaxNodesPerApplication, deadline};
        found = find_focused(window, budget, Level::window);
      }
      g_object_unref(window);
    }
    return found;
  }

  X11Display display_;
  bool initialised_ = false;  // only read and written on the owning thread
};

}  // namespace

std::shared_ptr<Accessibility> make_atspi_accessibility() { return std::make_shared<AtspiAccessibility>(); }

}  // namespace sayvo::platform
