#include "platform/linux/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "core/clock.h"
#include "core/event_log.h"
#include "core/identity.h"
#include "platform/linux/gtk_pages.h"
#include "platform/linux/gtk_tray.h"
#include "platform/linux/window_shape.h"
#include "platform/session_type.h"

namespace sayvo::platform {
namespace {

struct WindowDefinition {
  std::string label;
  std::string page;
  int width;
  int height;
  bool hud;
};

// The HUD comes first: the main window's page shares its web process.
const WindowDefinition kWindows[] = {
    {"hud", "index.html", 200, 180, true},
    {"main", "main.html", 460, 800, false},
};

class GtkShell;

MonitorGeometry geometry_of(GdkMonitor* monitor) {
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  int scale = gdk_monitor_get_scale_factor(monitor);
  auto rectangle = [scale](const GdkRectangle& r) {
    return PhysicalRectangle{
        {r.x * scale, r.y * scale},
        {static_cast<std::uint32_t>(r.width * scale), static_cast<std::uint32_t>(r.height * scale)}};
  };
  PhysicalRectangle whole = rectangle(area);
  return MonitorGeometry{whole.position, whole.size, static_cast<double>(scale), rectangle(work)};
}

struct Window {
  const WindowDefinition* definition = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void()> on_close;
  std::optional<MonotonicClock::time_point> shown_at;  // until its page reports the first screen drawn
  // The size it is fixed at, in points: the window manager reports a new size only later.
  int width = 0;
  int height = 0;
  // The outline its page reported, for desktops without a compositing manager.
  std::vector<RoundedRectangle> shape;
  // A move the window manager has not carried out yet, in points, and when it was asked for.
  std::optional<std::pair<int, int>> moving_to;
  MonotonicClock::time_point moved_at;
};

// How long a move may take the window manager before the window's own position counts again.
constexpr std::chrono::seconds kMoveSettles{1};

// Both windows have one size at a time, set here: the window manager's hints, the page's own request (an
// override-redirect window ignores hints) and the window itself.
void fix_size(Window& w, int width, int height) {
  w.width = width;
  w.height = height;
  GdkGeometry limits{};
  limits.min_width = limits.max_width = width;
  limits.min_height = limits.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &limits,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  if (w.view != nullptr) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
  gtk_window_set_default_size(GTK_WINDOW(w.window), width, height);
  gtk_window_resize(GTK_WINDOW(w.window), width, height);
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(PageDispatch dispatch) : dispatch_(std::move(dispatch)) {}
  ~GtkShell() override {
    if (application_ != nullptr) g_object_unref(application_);
  }

  // Windows ------------------------------------------------------------------------------------------------
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(labels_mutex_);
    return labels_.contains(std::string(label));
  }
  std::expected<void, std::string> show_window(std::string_view label) override {
    return with_window(label, [](Window& w) {
      if (!gtk_widget_get_visible(w.window)) w.shown_at = MonotonicClock::now();
      gtk_widget_show(w.window);
      if (GDK_IS_WINDOW(gtk_widget_get_window(w.window))) gdk_window_show(gtk_widget_get_window(w.window));
    });
  }
  std::expected<void, std::string> hide_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_widget_hide(w.window); });
  }
  std::expected<void, std::string> minimize_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
  }
  std::expected<void, std::string> unminimize_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
  }
  std::expected<void, std::string> focus_window(std::string_view label) override {
    return with_window(label, [](Window& w) { gtk_window_present(GTK_WINDOW(w.window)); });
  }
  std::expected<double, std::string> scale_factor(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return std::unexpected(missing(label));
    return static_cast<double>(gtk_widget_get_scale_factor(w->window));
  }
  std::expected<PhysicalPosition, std::string> outer_position(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return std::unexpected(missing(label));
    int x = 0, y = 0;
    if (w->moving_to && MonotonicClock::now() - w->moved_at < kMoveSettles)
      std::tie(x, y) = *w->moving_to;
    else
      gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalPosition{x * scale, y * scale};
  }
  std::expected<PhysicalSize, std::string> outer_size(std::string_view label) override {
    Window* w = find(label);
    if (w == nullptr) return std::unexpected(missing(label));
    int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalSize{static_cast<std::uint32_t>(w->width * scale), static_cast<std::uint32_t>(w->height * scale)};
  }
  std::expected<void, std::string> set_size(std::string_view label, PhysicalSize size) override {
    return with_window(label, [size](Window& w) {
      int scale = gtk_widget_get_scale_factor(w.window);
      // The fixed-size hints and the page's size request would otherwise keep the old size.
      fix_size(w, static_cast<int>(size.width) / scale, static_cast<int>(size.height) / scale);
    });
  }
  std::expected<void, std::string> set_position(std::string_view label, PhysicalPosition position) override {
    return with_window(label, [position](Window& w) {
      int scale = gtk_widget_get_scale_factor(w.window);
      w.moving_to = std::pair{position.x / scale, position.y / scale};
      w.moved_at = MonotonicClock::now();
      gtk_window_move(GTK_WINDOW(w.window), position.x / scale, position.y / scale);
    });
  }
  std::optional<MonitorGeometry> monitor_of(std::string_view label) override {
    Window* w = find(label);
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    if (w != nullptr && gtk_widget_get_window(w->window) != nullptr)
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(w->window)))
        return geometry_of(monitor);
    return primary_monitor();
  }
  std::optional<MonitorGeometry> primary_monitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return std::nullopt;
    return geometry_of(monitor);
  }
  void on_close_requested(std::string_view label, std::function<void()> handler) override {
    if (Window* w = find(label)) w->on_close = std::move(handler);
  }
  std::expected<void, std::string> apply_hud_panel(std::string_view label) override {
    return with_window(label, [](Window& w) {
      GtkWindow* window = GTK_WINDOW(w.window);
      gtk_window_set_keep_above(window, TRUE);
      gtk_window_stick(window);
      gtk_window_set_skip_taskbar_hint(window, TRUE);
      gtk_window_set_skip_pager_hint(window, TRUE);
      gtk_window_set_accept_focus(window, FALSE);
      gtk_window_set_focus_on_map(window, FALSE);
      gtk_widget_show(w.window);
      if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
        // Clicks pass through: an empty input shape (effective on an override-redirect window).
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
        gdk_window_raise(gdk);
      }
    });
  }

  // Events and threads -----------------------------------------------------------------------------------
  void emit(std::string_view event, const OrderedJson& payload) override { deliver("", event, payload); }
  void emit_to(std::string_view window, std::string_view event, const OrderedJson& payload) override {
    deliver(std::string(window), event, payload);
  }
  std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override {
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          try {
            (*static_cast<std::function<void()>*>(data))();
          } catch (...) {
            // Nothing unwinds through the main loop.
          }
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  }
  void exit(int status) override {
    exit_status_.store(status);
    (void)run_on_main_thread([this] {
      if (application_ != nullptr) g_application_quit(G_APPLICATION(application_));
    });
  }
  std::optional<std::filesystem::path> config_dir() override { return xdg_config_dir(); }
  std::optional<std::filesystem::path> data_dir() override { return xdg_data_dir(); }
  std::expected<void, std::string> register_shortcuts(const std::vector<std::string>& accelerators,
                                                      ShortcutHandler handler) override {
    if (!shortcuts_) shortcuts_ = make_system_global_shortcuts();
    if (!shortcuts_) return std::unexpected("no X display for global shortcuts");
    return shortcuts_->register_shortcuts(accelerators, [this, handler](ShortcutState state) {
      (void)run_on_main_thread([handler, state] { handler(state); });
    });
  }
  std::expected<void, std::string> create_tray(TrayDefinition definition) override {
    tray_ = std::move(definition);
    indicator_ = create_tray_indicator(tray_);
    return {};
  }
  bool tray_shown() override { return tray_host_present(); }
  std::expected<void, std::string> copy_to_clipboard(const std::string& text) override {
    return run_on_main_thread([text] {
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
      gtk_clipboard_store(clipboard);  // a clipboard manager keeps it after Sayvo quits
    });
  }
  void set_activation_policy(ActivationPolicy) override {}  // X11 has no Dock; the windows carry their hints
  void activate_app() override {
    if (Window* w = find("main"); w != nullptr && gtk_widget_get_visible(w->window))
      gtk_window_present_with_time(GTK_WINDOW(w->window), GDK_CURRENT_TIME);
  }
  int run(SetupHook setup) override;

 private:
  Window* find(std::string_view label) {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : &it->second;
  }
  static std::string missing(std::string_view label) { return "window " + std::string(label) + " not found"; }
  template <typename Action>
  std::expected<void, std::string> with_window(std::string_view label, Action action) {
    Window* w = find(label);
    if (w == nullptr) return std::unexpected(missing(label));
    action(*w);
    return {};
  }

  void deliver(std::string window, std::string_view event, const OrderedJson& payload) {
    std::string script = "window.__sayvoDeliver && window.__sayvoDeliver(" + to_compact(Json(std::string(event))) +
                         "," + to_compact(payload) + ");";
    (void)run_on_main_thread([this, window = std::move(window), script = std::move(script)] {
      for (auto& [label, w] : windows_)
        if (window.empty() || window == label)
          webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }

  void create_windows();
  WebKitWebView* create_view(const WindowDefinition& definition);
  void attach_view(Window& window);
  void page_shown();
  void on_page_message(const std::string& label, JSCValue* message, WebKitScriptMessageReply* reply);
  WebKitUserContentManager* create_content_manager(const std::string& label);
  void begin_window_drag(const std::string& label);
  void take_shape(Window& window, const Json& request);
  void apply_shape(Window& window);
  void compositor_changed();

  PageDispatch dispatch_;
  GtkApplication* application_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::string bridge_;
  std::string bridge_key_;
  std::map<std::string, Window> windows_;
  std::mutex labels_mutex_;
  std::set<std::string> labels_;
  SetupHook setup_;
  bool started_ = false;
  bool composited_ = true;
  std::atomic<int> exit_status_{0};
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  AppIndicator* indicator_ = nullptr;
  TrayDefinition tray_;
};

// The press already happened inside the page; the window manager takes over the move from the pointer's
// current position.
void GtkShell::begin_window_drag(const std::string& label) {
  Window* window = find(label);
  if (window == nullptr || !gtk_widget_get_visible(window->window)) return;
  GdkDisplay* display = gtk_widget_get_display(window->window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  window->moving_to.reset();
  gtk_window_begin_move_drag(GTK_WINDOW(window->window), 1, x, y, GDK_CURRENT_TIME);
}

// The page's outline, as the bridge reports it: a few rounded rectangles in the page's points.
void GtkShell::take_shape(Window& w, const Json& request) {
  if (!request["shape"].is_array()) return;
  std::vector<RoundedRectangle> shape;
  for (const Json& item : request["shape"]) {
    if (shape.size() == 8 || !item.is_object()) break;
    auto number = [&item](const char* key) {
      const Json& value = item.contains(key) ? item[key] : Json();
      return value.is_number() ? std::clamp(value.get<double>(), -10000.0, 10000.0) : 0.0;
    };
    shape.push_back({number("x"), number("y"), number("width"), number("height"), number("radius")});
  }
  w.shape = std::move(shape);
  apply_shape(w);
}

// Cut to the outline without a compositing manager; the whole window with one (its transparency shows through).
void GtkShell::apply_shape(Window& w) {
  if (composited_ || w.shape.empty()) {
    gtk_widget_shape_combine_region(w.window, nullptr);
    return;
  }
  cairo_region_t* region = rounded_region(w.shape, 1);
  gtk_widget_shape_combine_region(w.window, region);
  cairo_region_destroy(region);
}

void GtkShell::compositor_changed() {
  composited_ = gdk_screen_is_composited(gdk_screen_get_default());
  log_event(composited_ ? "a compositing manager runs: windows are drawn with transparency"
                        : "no compositing manager: windows are cut to their outline");
  std::string script = std::string("window.__sayvoSetComposited && window.__sayvoSetComposited(") +
                       (composited_ ? "true" : "false") + ");";
  for (auto& [label, w] : windows_) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    apply_shape(w);
  }
}

WebKitWebView* GtkShell::create_view(const WindowDefinition& definition) {
  // Every page after the first runs in the first one's web process (about 80 MB less than a process each).
  Window* first = find(kWindows[0].label);
  return create_page_view(web_context_, create_content_manager(definition.label),
                          first != nullptr ? first->view : nullptr, definition.page);
}

// Each page has a content manager of its own, so a message names the window it came from.
WebKitUserContentManager* GtkShell::create_content_manager(const std::string& label) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "sayvo", nullptr);
  struct Sender {
    GtkShell* shell;
    std::string label;
  };
  g_signal_connect_data(
      content, "script-message-with-reply-received::sayvo",
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                     gpointer data) -> gboolean {
        auto* sender = static_cast<Sender*>(data);
        sender->shell->on_page_message(sender->label, message, reply);
        return TRUE;
      }),
      new Sender{this, label}, +[](gpointer data, GClosure*) { delete static_cast<Sender*>(data); }, GConnectFlags{});
  return content;
}

void GtkShell::attach_view(Window& w) {
  WebKitWebView* view = create_view(*w.definition);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  w.view = view;
  fix_size(w, w.definition->width, w.definition->height);
}

void GtkShell::page_shown() {
  Window* w = find("main");
  if (w == nullptr || !w->shown_at) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - *w->shown_at);
  w->shown_at.reset();
  log_event("main window drawn " + std::to_string(elapsed.count()) + " ms after it was opened");
}

void GtkShell::on_page_message(const std::string& label, JSCValue* message, WebKitScriptMessageReply* reply) {
  gchar* text = jsc_value_to_json(message, 0);
  // Depth-capped: the arguments are copied recursively later; a message nested deeper is invalid.
  Json request = parse_reply(text != nullptr ? text : "null").value_or(Json());
  g_free(text);
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  auto answer = [this, js, reply](std::expected<OrderedJson, std::string> result) {
    // Worker commands reply from their own thread; the page is answered on the main thread.
    (void)run_on_main_thread([js, reply, result = std::move(result)] {
      if (result) {
        std::string json = to_compact(*result);
        JSCValue* value = jsc_value_new_string(js, json.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
  if (!request.is_object()) {
    answer(std::unexpected("invalid command message"));
    return;
  }
  // Only the app's own page may speak for the window (the views refuse other navigations; this holds anyway).
  Window* sender = find(label);
  const gchar* uri = sender != nullptr ? webkit_web_view_get_uri(sender->view) : nullptr;
  const bool keyed = request.is_object() && request.contains("key") && request["key"] == bridge_key_;
  if (!keyed || uri == nullptr || !std::string_view(uri).starts_with("sayvo://app/")) {
    answer(std::unexpected("messages are taken only from the app's own pages"));
    return;
  }
  if (request.is_object() && request.contains("shown")) {
    page_shown();
    answer(OrderedJson(nullptr));
    return;
  }
  if (request.is_object() && request.contains("shape")) {
    take_shape(*sender, request);
    answer(OrderedJson(nullptr));
    return;
  }
  if (request.is_object() && request.contains("drag")) {
    begin_window_drag("main");
    answer(OrderedJson(nullptr));
    return;
  }
  if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
    answer(std::unexpected("invalid command message"));
    return;
  }
  Json arguments = request.contains("args") ? request["args"] : Json::object();
  dispatch_(*this, label, request["command"].get<std::string>(), arguments, answer);
}

void GtkShell::create_windows() {
  web_context_ = webkit_web_context_new();
  // Local pages only: no page cache, the smallest memory caches.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_scheme(web_context_);
  GdkScreen* screen = gdk_screen_get_default();
  composited_ = gdk_screen_is_composited(screen);
  if (!composited_) log_event("no compositing manager: windows are cut to their outline");
  g_signal_connect(screen, "composited-changed",
                   G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<GtkShell*>(self)->compositor_changed(); }),
                   this);
  bridge_key_ = new_bridge_key();
  bridge_ = bridge_script(composited_, bridge_key_);

  for (const WindowDefinition& definition : kWindows) {
    GtkWidget* window = gtk_window_new(definition.hud ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Sayvo");
    gtk_window_set_default_size(GTK_WINDOW(window), definition.width, definition.height);
    // Resizable for GTK (a fixed window keeps its first size request); the hints keep the size fixed for users.
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Transparent background: an RGBA visual (needs a compositor to show through).
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    if (definition.hud) {
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
      gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
      gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
      gtk_window_stick(GTK_WINDOW(window));
    } else {
      gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
      gtk_window_set_application(GTK_WINDOW(window), application_);
    }
    Window& created = windows_[definition.label];
    created.definition = &definition;
    created.window = window;
    attach_view(created);
    {
      std::lock_guard lock(labels_mutex_);
      labels_.insert(definition.label);
    }
    g_object_set_data_full(G_OBJECT(window), "sayvo-label", g_strdup(definition.label.c_str()), g_free);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                       auto* shell = static_cast<GtkShell*>(self);
                       auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "sayvo-label"));
                       if (Window* w = shell->find(label); w != nullptr && w->on_close) w->on_close();
                       return TRUE;  // closing only ever hides
                     }),
                     this);
    if (definition.hud) gtk_widget_show(window);  // created visible; "main" waits for the setup hook
  }
}

int GtkShell::run(SetupHook setup) {
  setup_ = std::move(setup);
  application_ = gtk_application_new(std::string(kBundleIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication* application, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->started_) {
                       // A second launch: show this instance instead of running two that both record and type.
                       (void)shell->show_window("main");
                       (void)shell->focus_window("main");
                       return;
                     }
                     shell->started_ = true;
                     g_application_hold(application);  // the app lives in the tray, also with no window shown
                     shell->create_windows();
                     if (auto ready = shell->setup_(); !ready) {
                       log_event("Sayvo could not start: " + ready.error());
                       shell->exit_status_.store(1);
                       g_application_quit(application);
                     }
                   }),
                   this);
  // SIGINT and SIGTERM end the loop as the tray's quit entry does.
  for (int signal : {SIGINT, SIGTERM})
    g_unix_signal_add(
        signal,
        +[](gpointer self) -> gboolean {
          static_cast<GtkShell*>(self)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this);
  int status = g_application_run(G_APPLICATION(application_), 0, nullptr);
  return status != 0 ? status : exit_status_.load();
}

}  // namespace

std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell(PageDispatch dispatch) {
  // Two small pages with a few transform animations: painting only what changed costs far less memory (about
  // 170 MB less) and, under software rendering, less CPU than compositing in GL. Set for the process rather than
  // through the views' acceleration policy, which crashes a web process shared by two views (WebKitGTK 2.50).
  // A user's own setting wins.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // The HUD's placement, keep-above and click-through, the key state and XTest are X11's: under Wayland the
  // windows run through XWayland (a user's GDK_BACKEND still wins).
  gdk_set_allowed_backends("x11");
  if (wayland_session()) log_event("Wayland session: " + std::string(kWaylandNotice));
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  return std::make_unique<GtkShell>(std::move(dispatch));
}

}  // namespace sayvo::platform
