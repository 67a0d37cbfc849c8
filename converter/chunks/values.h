#pragma once
// The values of a line's digits in 64-bit words: the kernels every instruction set shares, and
// the plain forms of the ones a layer makes wider. Each gives, for the digits the shape tests
// let through, exactly what ParseLongInt gives.

#include <bit>
#include <cstdint>
#include <cstring>

#include "converter/chunks/isa_namespace.h"
#include "frame/value_record.h"

namespace fast_line {
inline namespace FAST_LINE_ISA {

// Compiler built-ins rather than <bit>'s templates, which are shared between namespaces.
inline unsigned LowestSet(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }        // x != 0
inline unsigned HighestSet(uint64_t x) { return 63 - static_cast<unsigned>(__builtin_clzll(x)); }  // x != 0
inline unsigned LowOnes(uint64_t x) { return ~x == 0 ? 64 : LowestSet(~x); }

// Whether bits [from, from + count) of `mask` are all set; from + count is below 64.
inline bool AllSet(uint64_t mask, unsigned from, unsigned count) {
  const uint64_t need = ((uint64_t{1} << count) - 1) << from;
  return (mask & need) == need;
}

inline uint64_t Load8(const unsigned char* p) {
  uint64_t x;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&x, p, 8);
  } else {
    x = 0;
    for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  }
  return x;  // p[0] in the low byte
}

// The value of the 1 to 8 hexadecimal digits at p.
inline uint32_t HexValue(const unsigned char* p, unsigned digits) {
  uint64_t x = Load8(p);
  // A digit's value is its low nibble, plus 9 for a letter (bit 6 set: "A" is 0x41, "a" 0x61).
  x = (x & 0x0F0F0F0F0F0F0F0F) + ((x >> 6) & 0x0101010101010101) * 9;
  x <<= 8 * (8 - digits);  // drops what follows the digits; leading zeros fill in
  // The first digit is the most significant and stands in the low byte: join neighbours.
  x = ((x << 4) | (x >> 8)) & 0x00FF00FF00FF00FF;
  x = ((x << 8) | (x >> 16)) & 0x0000FFFF0000FFFF;
  x = ((x << 16) | (x >> 32)) & 0x00000000FFFFFFFF;
  return static_cast<uint32_t>(x);
}

// The value of 9 or more hexadecimal digits at p of which at most 8 are significant: the 2^28
// limit lets any number of leading zeros through. False when more are significant.
inline bool LongHexValue(const unsigned char* p, unsigned digits, uint32_t& value) {
  if (digits > 16) return false;  // left to the plain path
  const unsigned lead = digits - 8;
  const uint64_t zeros = Load8(p) ^ 0x3030303030303030;  // "0" bytes become 0
  if (lead < 8 ? (zeros << (8 * (8 - lead))) != 0 : zeros != 0) return false;
  value = HexValue(p + lead, 8);
  return true;
}

// The value of the 1 to 8 decimal digits at p.
inline uint32_t WordShortDecimalValue(const unsigned char* p, unsigned digits) {
  uint64_t x = (Load8(p) - 0x3030303030303030) << (8 * (8 - digits));  // leading zeros fill in
  x = x * 10 + (x >> 8);                                               // byte 2i: the value of digits 2i and 2i + 1
  // The four pairs are p0 p1 p2 p3 (p0 the most significant), in bytes 0, 2, 4 and 6. One
  // multiplication scales p0 by 10^6 and p2 by 10^2, another p1 by 10^4 and p3 by 1, each
  // term landing in the high 32 bits, where the sum is read.
  const uint64_t pairs = 0x000000FF000000FF;
  x = ((x & pairs) * (100 + (uint64_t{1000000} << 32)) + ((x >> 16) & pairs) * (1 + (uint64_t{10000} << 32))) >> 32;
  return static_cast<uint32_t>(x);
}

// The value of the 1 to 10 decimal digits at p: the last 8 and the 0 to 2 in front of them,
// without a branch, since how many there are varies from line to line.
inline uint64_t WordDecimalValue(const unsigned char* p, unsigned digits) {
  const unsigned head = digits > 8 ? digits - 8 : 0;
  uint64_t h = (Load8(p) - 0x3030) & 0xFFFF;
  h = (h << (16 - 8 * head)) & 0xFFFF;  // the head's digits, right-aligned in two bytes
  return ((h & 0xFF) * 10 + (h >> 8)) * 100000000 + WordShortDecimalValue(p + head, digits - head);
}

// The record of a magnitude and its sign (`minus` 0 or 1): two's complement negation, selected
// by mask, since the sign varies from line to line.
inline int32_t SignedValue(uint64_t magnitude, uint64_t minus) {
  const uint64_t flip = 0 - minus;
  return static_cast<int32_t>(static_cast<uint32_t>((magnitude ^ flip) - flip));
}

// The 1 to 4 decimal digits at p as digit values in the top bytes of a 32-bit word, zeros in the
// bytes below them; and their value: the tables of small numbers.
inline uint32_t NarrowDigits(const unsigned char* p, unsigned digits) {
  return (static_cast<uint32_t>(Load8(p)) - 0x30303030) << (8 * (4 - digits));  // leading zeros fill in
}

inline uint32_t NarrowValue(uint32_t digits) {
  uint32_t x = (digits * 10 + (digits >> 8)) & 0x00FF00FF;
  return (x * 100 + (x >> 16)) & 0xFFFF;
}

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
