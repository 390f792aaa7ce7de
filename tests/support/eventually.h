#pragma once
// Waits for another process to reach a state (an X server, a GTK app, a daemon): there is nothing of ours to
// synchronise with, so the condition is polled until it holds or the time is up.

#include <chrono>
#include <thread>

namespace sayvo::testing {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace sayvo::testing
