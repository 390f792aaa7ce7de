/*
 * A single-producer, single-consumer ring built on two ever-growing counters: written_ minus read_
 * is the fill level, and a counter modulo capacity picks the slot. Each side publishes its counter
 * with a release store. After every write and at close, signal_ is bumped so a sleeping reader
 * wakes.
 */
#include "core/sample_ring.h"

#include <algorithm>

namespace sayvo {

std::size_t SampleRing::write(std::span<const float> samples) {
  const std::size_t capacity = buffer_.size();
  const std::size_t head = written_.load(std::memory_order_relaxed);
  // With capacity 8, head 10 and tail 4, 6 slots are filled and room is 2; a 5-sample write stores
  // 2 samples and returns 3 dropped.
  const std::size_t room = capacity - (head - read_.load(std::memory_order_acquire));
  const std::size_t count = std::min(room, samples.size());
  for (std::size_t i = 0; i < count; ++i) buffer_[(head + i) % capacity] = samples[i];
  written_.store(head + count, std::memory_order_release);
  wake();
  return samples.size() - count;
}

void SampleRing::close() {
  closed_.store(true, std::memory_order_release);
  wake();
}

// A futex wake where someone sleeps: no lock, no allocation.
void SampleRing::wake() {
  signal_.fetch_add(1, std::memory_order_release);
  signal_.notify_one();
}

std::size_t SampleRing::read(std::span<float> out) {
  const std::size_t capacity = buffer_.size();
  while (true) {
    // signal_ is read before the counters, so a write landing after this check changes it and
    // wait() returns at once instead of sleeping past that write.
    const int seen = signal_.load(std::memory_order_acquire);
    const std::size_t tail = read_.load(std::memory_order_relaxed);
    const std::size_t head = written_.load(std::memory_order_acquire);
    if (head != tail) {
      const std::size_t count = std::min(head - tail, out.size());
      for (std::size_t i = 0; i < count; ++i) out[i] = buffer_[(tail + i) % capacity];
      read_.store(tail + count, std::memory_order_release);
      return count;
    }
    if (closed_.load(std::memory_order_acquire)) {
      if (written_.load(std::memory_order_acquire) != tail) continue;  // written just before the close
      return 0;
    }
    signal_.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace sayvo
