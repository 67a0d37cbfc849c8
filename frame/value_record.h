#pragma once
// ValueRecord: a signed 32-bit value as 4 bytes in two's complement, least significant first.
// The one store and the one load of the format, for the programs and their tests alike.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr size_t kValueRecordSize = 4;

// The bytes of the whole records among the first `bytes`: where a short write is cut back to.
template <class Count>
constexpr Count WholeRecords(Count bytes) {
  return bytes - bytes % kValueRecordSize;
}

// Always inlined: the chunk functions are built for several instruction sets, and no copy
// built for a wider one may stand in for the others at link time.
[[gnu::always_inline]] inline void StoreValueRecord(unsigned char* at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &bits, 4);
  } else {
    for (unsigned i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

[[gnu::always_inline]] inline int32_t LoadValueRecord(const unsigned char* at) {
  uint32_t bits = 0;
  for (unsigned i = 0; i < 4; ++i) bits |= uint32_t{at[i]} << (8 * i);
  return static_cast<int32_t>(bits);
}
