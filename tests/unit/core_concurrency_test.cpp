// Mutex poisoning, channel closing and time-outs, and the event log under concurrent writers.

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/event_log.h"
#include "core/mutex.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

using namespace std::chrono_literals;

// Throwing while a guard is held poisons the mutex. Later locks still succeed, report poisoned(),
// and see the 2 written before the throw.
TEST(Mutex, HolderThatFailsPoisonsButLockStaysUsable) {
  Mutex<int> value(1);
  EXPECT_FALSE(value.lock().poisoned());
  try {
    auto guard = value.lock();
    *guard = 2;
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  auto guard = value.lock();
  EXPECT_TRUE(guard.poisoned());
  EXPECT_EQ(*guard, 2);
}

// This guard is taken and released inside a destructor that runs during unwinding. It must not
// poison, so blame goes only to an exception thrown while the guard itself was alive.
TEST(Mutex, GuardTakenDuringUnwindingIsNotBlamedForIt) {
  Mutex<int> value;
  struct LocksInDestructor {
    Mutex<int>& mutex;
    ~LocksInDestructor() { auto guard = mutex.lock(); }
  };
  try {
    LocksInDestructor locker{value};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(value.is_poisoned());
}

// The channel ends only when every sender is gone, copies included. Values already queued are
// still delivered in order before recv() returns nullopt.
TEST(Channel, ClosesWhenEverySenderIsGoneAfterDraining) {
  auto [sender, receiver] = make_channel<int>();
  {
    Sender<int> copy = sender;
    std::thread producer([copy = std::move(copy)]() mutable { copy.send(1); });
    producer.join();
  }
  // The moved-from `sender` holds nothing after this block, so the copy moved into the thread and
  // this one were the only live senders.
  sender.send(2);
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.recv(), 1);
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_EQ(receiver.recv(), std::nullopt);
}

// With a sender alive, recv_for gives timeout. Once the last sender is dropped it gives closed at
// once, not after the full second.
TEST(Channel, ReceiveTimesOutThenSeesTheEnd) {
  auto [sender, receiver] = make_channel<int>(4);
  EXPECT_EQ(receiver.recv_for(5ms).error(), RecvError::timeout);
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.recv_for(1s).error(), RecvError::closed);
}

// Capacity 2: the third try_send reports full instead of waiting.
TEST(Channel, BoundedSendWaitsForRoomAndTrySendNeverBlocks) {
  auto [sender, receiver] = make_channel<int>(2);
  EXPECT_EQ(sender.try_send(1), SendStatus::sent);
  EXPECT_EQ(sender.try_send(2), SendStatus::sent);
  EXPECT_EQ(sender.try_send(3), SendStatus::full);

  std::latch started(1);
  std::thread producer([&, s = sender]() mutable {
    started.count_down();
    s.send(4);  // waits until the receiver makes room
  });
  // The latch only shows that the producer has started. The test holds either way, because send(4)
  // cannot finish until recv() frees a slot. So the order is 1, 2, 4.
  started.wait();
  EXPECT_EQ(receiver.recv(), 1);
  producer.join();
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_EQ(receiver.recv(), 4);
}

// A sender blocked on a full channel is woken with false when the receiver goes away. After that,
// try_send reports disconnected.
TEST(Channel, SendersStopWhenTheReceiverIsGone) {
  auto [sender, receiver] = make_channel<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::latch blocked(1);
  std::thread producer([&, s = sender]() mutable {
    blocked.count_down();
    EXPECT_FALSE(s.send(2));  // blocked on a full channel, released by the receiver leaving
  });
  blocked.wait();
  { auto gone = std::move(receiver); }
  producer.join();
  EXPECT_EQ(sender.try_send(3), SendStatus::disconnected);
  EXPECT_FALSE(sender.receiver_alive());
}

// HOME points at a temporary directory, so the log is written there. Four writers each log 200
// messages of 100 copies of one letter. Every line must hold exactly one writer's message whole,
// 800 lines in all.
TEST(EventLog, ConcurrentWritersProduceWholeLines) {
  testing::TempDir home;
  testing::ScopedEnv env("HOME", home.path().c_str());
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      std::string message(100, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log_event(message);
    });
  for (auto& writer : writers) writer.join();

  std::string text = testing::read_text(event_log_path());
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    // The message body is everything after the "] " that closes the time stamp.
    std::string body = line.substr(line.find("] ") + 2);
    EXPECT_EQ(body, std::string(100, body[0])) << line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace sayvo
