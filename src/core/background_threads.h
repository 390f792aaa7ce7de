#pragma once
// Long-lived helper threads (audio monitor, key monitor, HUD maintenance) run detached but counted: they use
// objects owned elsewhere, so an orderly exit (and every test) stops them and waits before those objects go.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sayvo {

class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  ~BackgroundThreads() { stop(); }
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;

  // false, and nothing started, once stop() has been called.
  bool start(std::function<void()> body);
  // Sleeps `duration`; false as soon as the threads are asked to stop.
  bool sleep_unless_stopping(std::chrono::milliseconds duration);
  // Asks every thread to end and waits until all have.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace sayvo
