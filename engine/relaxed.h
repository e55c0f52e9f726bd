// A shared value that any thread may read or write without ordering: the
// engine's flags and counters tolerate a late view or a lost update, but a
// plain int would be a data race in C++.
#pragma once

#include <atomic>

template <typename T>
class Relaxed {
 public:
  constexpr Relaxed(T v = T()) : value_(v) {}
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  operator T() const { return value_.load(std::memory_order_relaxed); }
  T load() const { return value_.load(std::memory_order_relaxed); }
  Relaxed& operator=(T v) {
    value_.store(v, std::memory_order_relaxed);
    return *this;
  }
  // Read-modify-write without atomicity: a concurrent update may be lost.
  Relaxed& operator+=(T v) {
    value_.store(value_.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
    return *this;
  }
  T fetchAdd(T v) { return value_.fetch_add(v, std::memory_order_relaxed); }
  bool compareExchange(T& expected, T desired) {
    return value_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel, std::memory_order_relaxed);
  }
  std::atomic<T>& raw() { return value_; }

 private:
  std::atomic<T> value_;
};
