#pragma once
// A count that only grows, and the threads that wait for it to reach a value. Looked at
// without a lock; a wake-up is paid only where a thread sleeps (frame/host.h).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "frame/host.h"

class WaitableCount {
 public:
  uint32_t Value() const { return value_.load(std::memory_order_acquire); }

  // Raises the count; what the setter wrote before is seen by whoever sees the new value.
  void Set(uint32_t value) {
    value_.store(value);
    if (waiting_.load() != 0) HostWakeAll(value_);
  }

  // Raises the count from `from` to `to`, unless another thread did first: the claim on what the
  // value `from` stands for.
  bool Claim(uint32_t from, uint32_t to) { return value_.compare_exchange_strong(from, to); }

  // Until the count is `value` or more (true), or `stop` is set (false). `spin`: look again for
  // that long before sleeping, where the wait is short. The looks keep the processor: giving it
  // up between them hands it, on a loaded machine, to another program for a whole time slice.
  bool AwaitAtLeast(uint32_t value, const std::atomic<bool>& stop, std::chrono::microseconds spin = {}) {
    uint32_t now = Value();
    if (spin.count() != 0 && now < value) {
      const auto until = std::chrono::steady_clock::now() + spin;
      for (unsigned looks = 1; now < value && !stop.load(std::memory_order_relaxed); ++looks) {
        HostRelax();
        now = Value();
        if (looks % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
    }
    // The waiting count is raised before the last looks at the stop and the value, and the
    // setter and the stopper look at it after their change: one of the two sides sees the other.
    while (now < value) {
      waiting_.fetch_add(1);
      if (stop.load()) {
        waiting_.fetch_sub(1);
        return false;
      }
      HostSleepWhile(value_, now);
      waiting_.fetch_sub(1);
      now = Value();
    }
    return true;
  }

  // After `stop` is set: wakes every thread asleep here, again until none is left between its
  // look at the stop and its sleep.
  void WakeForStop() {
    while (waiting_.load() != 0) {
      HostWakeAll(value_);
      std::this_thread::yield();
    }
  }

 private:
  std::atomic<uint32_t> value_{0};
  std::atomic<unsigned> waiting_{0};
};
