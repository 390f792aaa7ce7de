#pragma once
// The latest stretch of mono input, kept at all times so that a recording starts a little before the key went
// down. A ring of fixed size: the audio thread writes into it without allocating or moving what it holds.

#include <cstddef>
#include <span>
#include <vector>

namespace sayvo::audio {

class PreRoll {
 public:
  // Allocates; holds nothing afterwards. Not for the audio thread unless the capacity changes.
  void set_capacity(std::size_t capacity);
  std::size_t capacity() const { return ring_.size(); }

  // Keeps the newest `capacity` samples of everything pushed.
  void push(std::span<const float> samples);
  void clear() { start_ = size_ = 0; }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  float operator[](std::size_t index) const { return ring_[(start_ + index) % ring_.size()]; }  // 0: oldest
  // Oldest first, appended to `out`.
  void append_to(std::vector<float>& out) const;
  std::vector<float> to_vector() const;

 private:
  std::vector<float> ring_;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
};

}  // namespace sayvo::audio
