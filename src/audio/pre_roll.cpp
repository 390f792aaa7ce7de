/*
 * Keeps the newest samples in a fixed ring. start_ indexes the oldest sample and size_ counts
 * those held. Once the ring is full, push overwrites the oldest samples, and append_to copies them
 * out oldest first in two runs.
 */
#include "audio/pre_roll.h"

#include <algorithm>

namespace sayvo::audio {

void PreRoll::set_capacity(std::size_t capacity) {
  ring_.assign(capacity, 0.0f);
  clear();
}

void PreRoll::push(std::span<const float> samples) {
  const std::size_t capacity = ring_.size();
  if (capacity == 0) return;
  if (samples.size() >= capacity) {
    // A push at least as large as the ring replaces the whole ring with its tail.
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(capacity), samples.end(), ring_.begin());
    start_ = 0;
    size_ = capacity;
    return;
  }
  std::size_t write = (start_ + size_) % capacity;
  for (float sample : samples) {
    ring_[write] = sample;
    write = write + 1 == capacity ? 0 : write + 1;
  }
  const std::size_t total = size_ + samples.size();
  // Example: capacity 5, start 0, size 4, then push 3: total is 7, start becomes 2 and size 5.
  if (total > capacity) start_ = (start_ + total - capacity) % capacity;
  size_ = std::min(total, capacity);
}

void PreRoll::append_to(std::vector<float>& out) const {
  // Continuing the example: first = min(5, 3) = 3 copies indices 2, 3 and 4, then the wrap copies
  // indices 0 and 1.
  const std::size_t first = std::min(size_, ring_.size() - start_);
  out.insert(out.end(), ring_.begin() + static_cast<std::ptrdiff_t>(start_),
             ring_.begin() + static_cast<std::ptrdiff_t>(start_ + first));
  out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(size_ - first));
}

std::vector<float> PreRoll::to_vector() const {
  std::vector<float> out;
  out.reserve(size_);
  append_to(out);
  return out;
}

}  // namespace sayvo::audio
