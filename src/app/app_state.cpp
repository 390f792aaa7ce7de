/*
 * Runs counted, detached background threads on the shared state, and reads or saves the persisted
 * record under its locks. A thread is counted in before it is spawned and counted out when its
 * body ends, even if the body threw. stop_background_threads sets the stop flag, wakes any
 * sleeper, then waits for the count to reach zero. After the flag is set, no new thread can start.
 */
#include "app/app_state.h"

#include <thread>

namespace sayvo {

bool AppState::start_background_thread(std::function<void()> body) {
  {
    std::lock_guard lock(background_threads.mutex);
    // Refused once stopping has begun, so the thread that stop_background_threads waits for never
    // grows.
    if (background_threads.stop) return false;
    // Counted before the thread exists, so a stop that races with the spawn still waits for this
    // thread.
    ++background_threads.running;
  }
  std::thread([this, body = std::move(body)] {
    try {
      body();
    } catch (...) {
      // A failed background thread must still be counted out.
    }
    // Notify under the lock: the waiter may destroy this state as soon as it sees the count drop.
    std::lock_guard lock(background_threads.mutex);
    --background_threads.running;
    background_threads.changed.notify_all();
  }).detach();
  return true;
}

bool AppState::sleep_unless_stopping(std::chrono::milliseconds duration) {
  std::unique_lock lock(background_threads.mutex);
  // wait_for with a predicate returns the predicate's value. The result is false when stop was
  // set, and true when the full duration passed without a stop.
  return !background_threads.changed.wait_for(lock, duration, [&] { return background_threads.stop; });
}

void AppState::stop_background_threads() {
  std::unique_lock lock(background_threads.mutex);
  background_threads.stop = true;
  background_threads.changed.notify_all();
  // The notify comes before the wait so that threads sleeping in sleep_unless_stopping wake,
  // finish and count out; otherwise this wait could last a whole sleep.
  background_threads.changed.wait(lock, [&] { return background_threads.running == 0; });
}

bool onboarding_done(AppState& state) {
  auto store = state.store->lock();
  return !store.poisoned() && store->onboarding_complete;
}

Store store_snapshot(AppState& state) {
  auto store = state.store->lock();
  // A poisoned lock yields a default-constructed record instead of the stored one.
  if (store.poisoned()) return Store{};
  return *store;
}

void persist(AppState& state) {
  std::filesystem::path path;
  {
    auto store_path = state.store_path->lock();
    if (store_path.poisoned() || !store_path->has_value()) return;
    path = **store_path;
  }
  Store copy;
  std::uint64_t revision;
  {
    auto store = state.store->lock();
    if (store.poisoned()) return;
    copy = *store;
    // The revision is taken under the record lock, so revisions follow the order of the copies.
    // The file write itself runs after both locks are released.
    revision = state.store_writer->next_revision();
  }
  state.store_writer->save(path, copy, revision, state.platform.credentials.get());
}

}  // namespace sayvo
