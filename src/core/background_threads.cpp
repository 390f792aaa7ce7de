#include "core/background_threads.h"

#include <thread>

namespace sayvo {

bool BackgroundThreads::start(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    ++running_;
  }
  std::thread([this, body = std::move(body)] {
    try {
      body();
    } catch (...) {
      // A failed background thread must still be counted out.
    }
    // Notify under the lock: the waiter may destroy this object as soon as it sees the count drop.
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }).detach();
  return true;
}

bool BackgroundThreads::sleep_unless_stopping(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void BackgroundThreads::stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace sayvo
