#pragma once
// The one process-wide state record. Created once in main before the shell, alive until the process ends;
// commands get it by reference, background threads through the shell's handle.
//
// Lock order where locks nest: session, then capture, then store. store_path and store are never held
// together. No lock is held across a network request, a thread join or a store file write.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/store.h"
#include "app/store_writer.h"
#include "audio/capture_state.h"
#include "core/clock.h"
#include "core/mutex.h"
#include "platform/platform_services.h"
#include "service/builtin_service.h"
#include "service/timeouts.h"

namespace sayvo {

struct SessionState {
  std::optional<MonotonicClock::time_point> started_at;
  bool recording = false;
};

struct AppState {
  explicit AppState(platform::PlatformServices services) : platform(std::move(services)) {}
  ~AppState() { stop_background_threads(); }
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Background threads (audio monitor, key monitor, HUD maintenance) run detached but counted: they reference
  // this state and the shell, so tests and an orderly exit stop them and wait. false when shutting down.
  bool start_background_thread(std::function<void()> body);
  // Sleeps `duration`; false as soon as the threads are asked to stop.
  bool sleep_unless_stopping(std::chrono::milliseconds duration);
  void stop_background_threads();

  std::shared_ptr<Mutex<audio::CaptureState>> capture = std::make_shared<Mutex<audio::CaptureState>>();
  std::shared_ptr<std::atomic<bool>> polish_enabled = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Mutex<Store>> store = std::make_shared<Mutex<Store>>();
  std::shared_ptr<Mutex<std::optional<std::filesystem::path>>> store_path =
      std::make_shared<Mutex<std::optional<std::filesystem::path>>>();
  Mutex<SessionState> session;
  std::atomic<bool> monitor_started{false};
  std::atomic<bool> stream_live{false};
  std::atomic<bool> signal_seen{false};
  std::atomic<bool> rebuild_requested{false};
  std::atomic<bool> ptt_registered{false};

  // The OS backends, and the writer that orders saves of store.json.
  platform::PlatformServices platform;
  std::shared_ptr<StoreWriter> store_writer = std::make_shared<StoreWriter>();
  service::ServiceTimeouts service_timeouts;
  // The built-in service this process makes sure of (started when needed); null where nothing may be started.
  std::shared_ptr<service::BuiltinService> builtin_service;

  struct BackgroundThreads {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool stop = false;
  } background_threads;
};

// The store's onboarding_complete; false when the store lock is poisoned.
bool onboarding_done(AppState& state);

// Saves the current record to the store path. Never reports: the in-memory record stays authoritative.
// Call after releasing the store lock.
void persist(AppState& state);

// Copies the record under the store lock; the default record when the lock is poisoned.
Store store_snapshot(AppState& state);

}  // namespace sayvo
