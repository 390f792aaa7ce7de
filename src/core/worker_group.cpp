#include "core/worker_group.h"

#include <thread>

namespace sayvo {

WorkerGroup::~WorkerGroup() {
  std::unique_lock lock(mutex_);
  draining_ = true;
  ended_.wait(lock, [this] { return running_ == 0; });
}

bool WorkerGroup::start(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (draining_) return false;
    ++running_;
  }
  std::thread([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      // A worker's failure is its own to report; the count must still go down.
    }
    std::lock_guard lock(mutex_);
    --running_;
    ended_.notify_all();
  }).detach();
  return true;
}

bool WorkerGroup::drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  draining_ = true;
  return ended_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace sayvo
