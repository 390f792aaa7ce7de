#pragma once
// A mutex that owns the value it guards and remembers when a holder failed.
//
// A guard destroyed while an exception unwinds marks the mutex poisoned. The mutex stays usable; lock() always
// hands out the guard and says whether the value may be half-updated, so each caller decides what poisoning
// means (most fail with "<name> lock poisoned", readers fall back to defaults).

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace sayvo {

template <typename T>
class Mutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_),
          poisoned_(other.poisoned_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;

    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_)
        owner_->poisoned_.store(true, std::memory_order_relaxed);
    }

    // True when an earlier holder failed while it held the lock.
    [[nodiscard]] bool poisoned() const { return poisoned_; }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    const T& operator*() const { return owner_->value_; }
    const T* operator->() const { return &owner_->value_; }

   private:
    friend class Mutex;
    explicit Guard(Mutex& owner)
        : owner_(&owner),
          lock_(owner.mutex_),
          exceptions_at_lock_(std::uncaught_exceptions()),
          poisoned_(owner.poisoned_.load(std::memory_order_relaxed)) {}

    Mutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
    bool poisoned_;
  };

  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Blocks until the lock is free. Check poisoned() on the guard before trusting the value.
  [[nodiscard]] Guard lock() { return Guard(*this); }

  [[nodiscard]] bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace sayvo
