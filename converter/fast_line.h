#pragma once
// The common line shapes, recognised and converted a word at a time. Each function looks at
// the 16 bytes at `p` (all of them must be readable) and either accepts a whole line with its
// line end, storing its value and returning the bytes it takes, or returns 0 and leaves the
// line to the plain path (ReadLine and ParseLongInt), which stays the definition: a line the
// fast path accepts gets exactly the value the plain path gives it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fast_line {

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

// Bit i tells whether p[i] is a decimal digit (and, in `hex`, a hexadecimal one); bit i of `cr`
// whether p[i] is a CR. Only the low 16 bits are used.
struct Classes {
  uint32_t Decimal;
  uint32_t Hex;
  uint32_t Cr;
};

inline Classes Classify(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned x <= k as min(x, k) == x.
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  // Setting bit 5 folds "A".."F" onto "a".."f".
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  const __m128i isCr = _mm_cmpeq_epi8(c, _mm_set1_epi8(13));
  return {static_cast<uint32_t>(_mm_movemask_epi8(isDigit)),
          static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter))),
          static_cast<uint32_t>(_mm_movemask_epi8(isCr))};
#else
  Classes k{0, 0, 0};
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned char c = p[i];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'f';
    k.Decimal |= uint32_t{digit} << i;
    k.Hex |= uint32_t{digit || letter} << i;
    k.Cr |= uint32_t{c == 13} << i;
  }
  return k;
#endif
}

// How many of the bits from bit 0 up are set, before the first clear one.
inline unsigned LeadingRun(uint32_t bits) { return static_cast<unsigned>(std::countr_one(bits & 0xFFFF)); }

// The bytes the line end takes: the CR at `p[0]` and an LF behind it.
inline size_t LineEndSize(const unsigned char* p) { return p[1] == 10 ? 2 : 1; }

// 1 to 8 hexadecimal digits, then CR.
inline size_t HexLine(const unsigned char* p, int32_t& value) {
  const Classes k = Classify(p);
  const unsigned digits = LeadingRun(k.Hex);
  if (digits - 1 >= 8 || !((k.Cr >> digits) & 1)) return 0;
  uint64_t x = Load8(p);
  // A digit's value is its low nibble, plus 9 for a letter (bit 6 set: "A" is 0x41, "a" 0x61).
  x = (x & 0x0F0F0F0F0F0F0F0F) + ((x >> 6) & 0x0101010101010101) * 9;
  x <<= 8 * (8 - digits);  // drops what follows the digits; leading zeros fill in
  // The first digit is the most significant and stands in the low byte: join neighbours.
  x = ((x << 4) | (x >> 8)) & 0x00FF00FF00FF00FF;
  x = ((x << 8) | (x >> 16)) & 0x0000FFFF0000FFFF;
  x = ((x << 16) | (x >> 32)) & 0x00000000FFFFFFFF;
  value = static_cast<int32_t>(static_cast<uint32_t>(x));
  return digits + LineEndSize(p + digits);
}

// An optional sign, 1 to 10 decimal digits, then CR.
inline size_t DecimalLine(const unsigned char* p, int32_t& value) {
  const unsigned sign = (p[0] == '+' || p[0] == '-') ? 1 : 0;
  const Classes k = Classify(p);
  const unsigned digits = LeadingRun(k.Decimal >> sign);
  if (digits - 1 >= 10 || !((k.Cr >> (sign + digits)) & 1)) return 0;
  const unsigned head = digits < 8 ? digits : 8;
  uint64_t x = Load8(p + sign) - 0x3030303030303030;  // borrows only run into bytes dropped below
  x <<= 8 * (8 - head);
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
  x = (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFF;
  for (unsigned i = 8; i < digits; ++i) x = x * 10 + static_cast<uint64_t>(p[sign + i] - '0');
  const bool negative = p[0] == '-';
  if (x > 2147483647u + uint64_t{negative}) return 0;
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(x) : static_cast<int64_t>(x));
  return sign + digits + LineEndSize(p + sign + digits);
}

// For a number prefix that no fast path serves.
inline size_t NoLine(const unsigned char*, int32_t&) { return 0; }

}  // namespace fast_line
