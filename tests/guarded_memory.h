#pragma once
// Bytes that end where a page begins that may be neither read nor written: a chunk run that
// reads past its look or stores past its record room stops the test with a fault, in every
// build, not only under AddressSanitizer.

#include <cstddef>

class GuardedBytes {
 public:
  explicit GuardedBytes(size_t capacity);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // The last `size` bytes (at most the capacity) before the guard page.
  unsigned char* Last(size_t size) const { return guard_ - size; }

 private:
  unsigned char* base_ = nullptr;
  size_t mapped_ = 0;
  unsigned char* guard_ = nullptr;
};
