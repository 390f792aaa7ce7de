#pragma once
// Threads for work that must not hold the UI thread, counted so that quitting can wait for them: state they use
// is destroyed only once none runs.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace sayvo {

class WorkerGroup {
 public:
  WorkerGroup() = default;
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;
  ~WorkerGroup();  // waits for every worker

  // Runs `work` on a new thread; refused (work not run, false) once draining has begun.
  bool start(std::function<void()> work);

  // Refuses new work and waits at most `limit` for the running work to end; true when none runs.
  bool drain(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
  bool draining_ = false;
};

}  // namespace sayvo
