#pragma once
// A ring of samples between one producer and one consumer. The producer (the audio thread) never blocks, never
// allocates and takes no lock: what does not fit is dropped and counted. The consumer sleeps until samples or
// the end arrive. Writers taking turns under a lock of their own count as one producer.

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace sayvo {

class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : buffer_(capacity) {}
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  // Producer: writes what fits; returns how many samples were dropped for lack of room.
  std::size_t write(std::span<const float> samples);
  // Producer: nothing more will come.
  void close();
  // Consumer: up to out.size() samples, oldest first; waits while the ring is empty and open; 0 once it is
  // closed and drained.
  std::size_t read(std::span<float> out);

 private:
  void wake();

  std::vector<float> buffer_;
  alignas(64) std::atomic<std::size_t> written_{0};
  alignas(64) std::atomic<std::size_t> read_{0};
  std::atomic<int> signal_{0};  // changes at every write and at the close: what the consumer sleeps on
  std::atomic<bool> closed_{false};
};

}  // namespace sayvo
