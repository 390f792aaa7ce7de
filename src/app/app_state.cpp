#include "app/app_state.h"

namespace sayvo {

void AppState::stop_monitor_threads() {
  std::unique_lock lock(monitor_threads.mutex);
  monitor_threads.stop = true;
  monitor_threads.changed.notify_all();
  monitor_threads.changed.wait(lock, [&] { return monitor_threads.running == 0; });
}

bool onboarding_done(AppState& state) {
  auto store = state.store->lock();
  return !store.poisoned() && store->onboarding_complete;
}

Store store_snapshot(AppState& state) {
  auto store = state.store->lock();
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
    revision = state.store_writer->next_revision();
  }
  state.store_writer->save(path, copy, revision, state.platform.credentials.get());
}

}  // namespace sayvo
