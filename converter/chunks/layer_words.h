#pragma once
// The layer for 64-bit words: 8 bytes at a time, for machines without vector instructions (DOS,
// aarch64, s390x), and built on the others too, so that it is tested there.

#include <cstddef>
#include <cstdint>

#include "converter/chunks/values.h"
#include "frame/value_record.h"

#define FAST_LINE_LAYER_words WordLayer

namespace fast_line {
inline namespace FAST_LINE_ISA {

struct WordLayer {
  // Eight bytes in a 64-bit word, p[0] in the low byte: per-byte tests leave their answer in
  // each byte's high bit, and no test carries from one byte into the next.
  struct Ops {
    using Part = uint64_t;
    static constexpr unsigned kBytes = 8;
    static constexpr uint64_t kOnes = 0x0101010101010101;
    static constexpr uint64_t kHigh = 0x8080808080808080;

    static Part Load(const unsigned char* p) { return Load8(p); }
    static Part Equal(Part x, unsigned char c) {
      const uint64_t t = x ^ (kOnes * c);
      // A byte's low seven bits plus 0x7F reach its high bit unless they are all 0.
      return ~(((t & ~kHigh) + ~kHigh) | t) & kHigh;
    }
    static Part Or(Part a, Part b) { return a | b; }
    static Part Decimal(Part x) {
      const uint64_t low7 = x & ~kHigh;
      return AtLeast(low7, '0') & ~AtLeast(low7, '9' + 1) & ~x;
    }
    static Part Hex(Part x) {
      const uint64_t folded = (x & ~kHigh) | (kOnes * 0x20);  // "A".."F" onto "a".."f"
      return (Decimal(x) | (AtLeast(folded, 'a') & ~AtLeast(folded, 'f' + 1) & ~x)) & kHigh;
    }
    // The eight high bits, byte i's at bit i: each lands on its own bit of the top byte, with no
    // carry, since 8i + 7j differs for every pair below 8 (the constant has a bit at 7j).
    static uint64_t Bits(Part x) { return ((x & kHigh) * 0x0002040810204081) >> 56; }

   private:
    // For bytes below 0x80: at least n (n at most 0x80). 0x80 + byte - n never borrows.
    static uint64_t AtLeast(uint64_t low7, unsigned char n) { return ((low7 | kHigh) - kOnes * n) & kHigh; }
  };

  static uint64_t DecimalValue(const unsigned char* p, unsigned digits) { return WordDecimalValue(p, digits); }
  static uint32_t ShortDecimalValue(const unsigned char* p, unsigned digits) {
    return WordShortDecimalValue(p, digits);
  }

  static constexpr bool kNarrowDecimals = true;
  static constexpr bool kNarrowFours = false;  // one at a time is as quick, and smaller

  static void HexFour(const unsigned char* line, size_t length, unsigned digits, unsigned char* out) {
    for (size_t i = 0; i < 4; ++i)
      StoreValueRecord(out + 4 * i, static_cast<int32_t>(HexValue(line + i * length, digits)));
  }

  static void ByteLines(const unsigned char* p, unsigned char* out) {
    for (size_t i = 0; i < 16; i += 4) HexFour(p + 4 * i, 4, 2, out + 4 * i);
  }
};

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
