#pragma once
// The common line shapes, recognised and converted a block of 64 bytes at a time.
//
// A chunk function looks at the kChunkLook bytes at `p` (all readable; `p` starts a line),
// takes every line of the common shape whose CR lies in the first 64 bytes, stops at the first
// line that is not of that shape, stores the lines' records (4 bytes each, least significant
// first) at `out`, and returns the bytes taken with their line ends; `lines` tells how many.
// It returns 0 when the first line is not of the shape: the plain path (ReadLine, ParseLine)
// then decides it. The plain path stays the definition: every line a chunk function takes
// gets exactly the value the plain path gives it.
//
// Finding every CR of the chunk first lets each line's start follow from the CR in front of
// it alone, instead of from the length of the line before.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fast_line {

inline constexpr size_t kChunk = 64;
// The chunk, the LF behind a CR at its end, and the widest word read from a line's start.
inline constexpr size_t kChunkLook = kChunk + 16;
// At most one line for every two bytes (a digit and a CR).
inline constexpr size_t kMaxChunkLines = kChunk / 2;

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

inline void Store4(unsigned char* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, 4);
  } else {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
  }
}

// Bit i of each mask tells about p[i], for the 64 bytes at p.
struct ChunkClasses {
  uint64_t Digit;  // a digit: hexadecimal when Hex, else decimal
  uint64_t Cr;
};

template <bool Hex>
inline ChunkClasses Classify(const unsigned char* p) {
  ChunkClasses k{0, 0};
#if defined(__SSE2__)
  for (unsigned part = 0; part < kChunk / 16; ++part) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    // Unsigned x <= k as min(x, k) == x.
    const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    if constexpr (Hex) {
      // Setting bit 5 folds "A".."F" onto "a".."f".
      const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
      digit = _mm_or_si128(digit, _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l));
    }
    const __m128i cr = _mm_cmpeq_epi8(c, _mm_set1_epi8(13));
    k.Digit |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(digit))} << (16 * part);
    k.Cr |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(cr))} << (16 * part);
  }
#else
  for (unsigned i = 0; i < kChunk; ++i) {
    const unsigned char c = p[i];
    bool digit = c >= '0' && c <= '9';
    if constexpr (Hex) digit = digit || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
    k.Digit |= uint64_t{digit} << i;
    k.Cr |= uint64_t{c == 13} << i;
  }
#endif
  return k;
}

// Whether bits [from, from + count) of `mask` are all set; count is 1 to 10.
inline bool AllSet(uint64_t mask, unsigned from, unsigned count) {
  const uint64_t need = ((uint64_t{1} << count) - 1) << from;
  return (mask & need) == need;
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

// The value of the 1 to 10 decimal digits at p.
inline uint64_t DecimalValue(const unsigned char* p, unsigned digits) {
  const unsigned head = digits < 8 ? digits : 8;
  uint64_t x = Load8(p) - 0x3030303030303030;  // borrows only run into bytes dropped below
  x <<= 8 * (8 - head);
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
  x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFF;
  x = (x * 10000 + (x >> 32)) & 0x00000000FFFFFFFF;
  for (unsigned i = 8; i < digits; ++i) x = x * 10 + static_cast<uint64_t>(p[i] - '0');
  return x;
}

// Lines of 1 to 8 hexadecimal digits (hexpour).
inline size_t HexChunk(const unsigned char* p, unsigned char* out, size_t& lines) {
  const ChunkClasses k = Classify<true>(p);
  unsigned start = 0;
  size_t n = 0;
  for (uint64_t crs = k.Cr; crs != 0; crs &= crs - 1) {
    const auto cr = static_cast<unsigned>(std::countr_zero(crs));
    const unsigned digits = cr - start;
    if (digits - 1 >= 8 || !AllSet(k.Digit, start, digits)) break;
    Store4(out + 4 * n++, static_cast<int32_t>(HexValue(p + start, digits)));
    start = cr + 1 + (p[cr + 1] == '\n');
  }
  lines = n;
  return start;
}

// Lines of an optional sign and 1 to 10 decimal digits in range (numpour).
inline size_t DecimalChunk(const unsigned char* p, unsigned char* out, size_t& lines) {
  const ChunkClasses k = Classify<false>(p);
  unsigned start = 0;
  size_t n = 0;
  for (uint64_t crs = k.Cr; crs != 0; crs &= crs - 1) {
    const auto cr = static_cast<unsigned>(std::countr_zero(crs));
    const bool negative = p[start] == '-';
    const unsigned sign = negative || p[start] == '+';
    const unsigned digits = cr - start - sign;
    if (cr == start || digits - 1 >= 10 || !AllSet(k.Digit, start + sign, digits)) break;
    const uint64_t magnitude = DecimalValue(p + start + sign, digits);
    if (magnitude > 2147483647u + uint64_t{negative}) break;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    Store4(out + 4 * n++, static_cast<int32_t>(value));
    start = cr + 1 + (p[cr + 1] == '\n');
  }
  lines = n;
  return start;
}

// For a number prefix that no fast path serves.
inline size_t NoChunk(const unsigned char*, unsigned char*, size_t& lines) {
  lines = 0;
  return 0;
}

}  // namespace fast_line
