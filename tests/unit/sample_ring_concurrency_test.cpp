// The ring between the audio thread and the live encoder: everything written arrives once, in order, across
// wrap-arounds; a full ring drops and counts instead of blocking; the close wakes a sleeping reader.
// Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>

#include "core/sample_ring.h"

namespace sayvo {
namespace {

TEST(SampleRing, AProducerAndAConsumerHandOverEverySampleInOrder) {
  SampleRing ring(1000);
  constexpr std::size_t kTotal = 200'000;
  std::vector<float> received;
  std::thread consumer([&] {
    std::vector<float> block(333);
    while (std::size_t count = ring.read(block)) received.insert(received.end(), block.begin(), block.begin() + count);
  });
  std::size_t dropped = 0;
  float next = 0;
  for (std::size_t sent = 0; sent < kTotal;) {
    std::vector<float> block(std::min<std::size_t>(97, kTotal - sent));
    for (float& sample : block) sample = next++;
    std::size_t lost = ring.write(block);
    if (lost != 0) {  // full: the producer goes on, as the audio thread does, and the test resends the rest
      next -= static_cast<float>(lost);
      dropped += lost;
      std::this_thread::yield();
    }
    sent += block.size() - lost;
  }
  ring.close();
  consumer.join();
  ASSERT_EQ(received.size(), kTotal);
  for (std::size_t i = 0; i < kTotal; ++i) ASSERT_EQ(received[i], static_cast<float>(i)) << "at " << i;
}

TEST(SampleRing, AFullRingDropsWhatDoesNotFitAndTheCloseEndsTheReader) {
  SampleRing ring(4);
  EXPECT_EQ(ring.write(std::vector<float>{1, 2, 3}), 0u);
  EXPECT_EQ(ring.write(std::vector<float>{4, 5, 6}), 2u);
  std::vector<float> out(10);
  ASSERT_EQ(ring.read(out), 4u);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{1, 2, 3, 4}));

  std::size_t last = 99;
  std::thread reader([&] { last = ring.read(out); });  // sleeps: empty and open
  ring.close();
  reader.join();
  EXPECT_EQ(last, 0u);
}

}  // namespace
}  // namespace sayvo
