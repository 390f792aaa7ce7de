#pragma once
// Multi-producer, single-consumer channel, bounded or unbounded.
//
// The channel closes when every Sender is gone: the Receiver drains what is queued and then sees the end.
// When the Receiver is gone, sends fail at once, so a producer can stop quietly when nobody listens.
// Any thread may send; one thread receives. A bounded send blocks while the queue is full; try_send never
// blocks.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sayvo {

enum class SendStatus { sent, full, disconnected };
enum class RecvError { timeout, closed };

namespace channel_detail {

template <typename T>
struct Shared {
  explicit Shared(std::optional<std::size_t> limit) : capacity(limit) {}

  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::optional<std::size_t> capacity;
  std::size_t senders = 1;
  bool receiver_alive = true;

  bool full() const { return capacity && queue.size() >= *capacity; }
};

}  // namespace channel_detail

template <typename T>
class Sender;
template <typename T>
class Receiver;

// `capacity` absent: unbounded.
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity = std::nullopt);

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : shared_(other.shared_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      detach();
      shared_ = other.shared_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      detach();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  // Blocks while a bounded channel is full. False when the receiver has gone (the value is dropped).
  bool send(T value) {
    std::unique_lock lock(shared_->mutex);
    shared_->writable.wait(lock, [&] { return !shared_->receiver_alive || !shared_->full(); });
    if (!shared_->receiver_alive) return false;
    shared_->queue.push_back(std::move(value));
    lock.unlock();
    shared_->readable.notify_one();
    return true;
  }

  // Never blocks.
  SendStatus try_send(T value) {
    std::unique_lock lock(shared_->mutex);
    if (!shared_->receiver_alive) return SendStatus::disconnected;
    if (shared_->full()) return SendStatus::full;
    shared_->queue.push_back(std::move(value));
    lock.unlock();
    shared_->readable.notify_one();
    return SendStatus::sent;
  }

  bool receiver_alive() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  void attach() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
  void detach() {
    if (!shared_) return;
    bool closed;
    {
      std::lock_guard lock(shared_->mutex);
      closed = --shared_->senders == 0;
    }
    if (closed) shared_->readable.notify_all();
    shared_.reset();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      disconnect();
      shared_ = std::move(other.shared_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { disconnect(); }

  // Blocks until a value arrives; nullopt once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(shared_->mutex);
    shared_->readable.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    return pop(lock);
  }

  // Waits at most `timeout`.
  std::expected<T, RecvError> recv_for(std::chrono::steady_clock::duration timeout) {
    std::unique_lock lock(shared_->mutex);
    bool ready =
        shared_->readable.wait_for(lock, timeout, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
    if (!ready) return std::unexpected(RecvError::timeout);
    if (auto value = pop(lock)) return std::move(*value);
    return std::unexpected(RecvError::closed);
  }

  // Never blocks: nullopt when nothing is queued.
  std::optional<T> try_recv() {
    std::unique_lock lock(shared_->mutex);
    return pop(lock);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel(std::optional<std::size_t>);
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : shared_(std::move(shared)) {}

  std::optional<T> pop(std::unique_lock<std::mutex>& lock) {
    if (shared_->queue.empty()) return std::nullopt;
    T value = std::move(shared_->queue.front());
    shared_->queue.pop_front();
    lock.unlock();
    shared_->writable.notify_one();
    return value;
  }

  void disconnect() {
    if (!shared_) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->receiver_alive = false;
      shared_->queue.clear();
    }
    shared_->writable.notify_all();
    shared_.reset();
  }

  std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::optional<std::size_t> capacity) {
  auto shared = std::make_shared<channel_detail::Shared<T>>(capacity);
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace sayvo
