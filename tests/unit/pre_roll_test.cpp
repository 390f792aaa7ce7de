// The pre-roll ring against the plain definition: the newest `capacity` samples of everything pushed, oldest first.

#include <gtest/gtest.h>

#include <numeric>

#include "audio/pre_roll.h"

namespace sayvo::audio {
namespace {

// Each block holds the next run of consecutive values 1, 2, 3, ..., so the expected ring content
// is just the tail of everything pushed. For example, capacity 8 with blocks {2, 13} pushes 1..15,
// and the ring must then hold 8..15.
TEST(PreRoll, KeepsTheNewestSamplesInOrderWhateverTheBlockSizes) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<std::size_t> blocks;
  };
  const Case cases[] = {
      {"fills without wrapping", 8, {3, 4}},        {"wraps in small blocks", 8, {3, 3, 3, 3, 3}},
      {"a block exactly the size", 8, {5, 8}},      {"a block larger than the ring", 8, {2, 13}},
      {"single samples", 5, {1, 1, 1, 1, 1, 1, 1}}, {"empty blocks change nothing", 4, {0, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    // A fresh ring for each case, so no case sees samples left by the one before.
    PreRoll ring;
    ring.set_capacity(c.capacity);
    std::vector<float> everything;
    float next = 1.0f;
    for (std::size_t size : c.blocks) {
      std::vector<float> block(size);
      std::iota(block.begin(), block.end(), next);
      next += static_cast<float>(size);
      everything.insert(everything.end(), block.begin(), block.end());
      ring.push(block);
      // keep is min(pushed so far, capacity). After a first block of 3 into capacity 8, only those
      // 3 samples are expected.
      std::size_t keep = std::min(everything.size(), c.capacity);
      std::vector<float> expected(everything.end() - static_cast<std::ptrdiff_t>(keep), everything.end());
      ASSERT_EQ(ring.to_vector(), expected) << c.name;
      ASSERT_EQ(ring.size(), keep) << c.name;
      // An empty block before anything was pushed leaves keep at 0, and an empty expected vector
      // has no front to compare.
      if (keep != 0) {
        EXPECT_EQ(ring[0], expected.front()) << c.name;
      }
    }
  }
}

// A capacity of 3 after pushing 1..4 keeps 2, 3, 4, and append_to adds them after the 9 already in
// out. Setting a capacity again drops what was held.
TEST(PreRoll, ANewCapacityStartsEmptyAndAppendAddsAfterWhatIsThere) {
  PreRoll ring;
  ring.push(std::vector<float>{1, 2});  // no capacity yet: nothing kept
  EXPECT_TRUE(ring.empty());
  ring.set_capacity(3);
  ring.push(std::vector<float>{1, 2, 3, 4});
  std::vector<float> out{9};
  ring.append_to(out);
  EXPECT_EQ(out, (std::vector<float>{9, 2, 3, 4}));
  ring.set_capacity(2);
  EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace sayvo::audio
