#pragma once
// The layer for SSE2: 16 bytes at a time. Also the base of the AVX2 layer, which takes its
// vector byte tests and its narrow decimals from here.

#if !defined(__SSE2__)
#error "the SSE2 layer is built with SSE2"
#endif

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/chunks/values.h"

#define FAST_LINE_LAYER_sse2 Sse2Layer

namespace fast_line {
inline namespace FAST_LINE_ISA {

// The byte tests over a vector's operations (`V`: load, set, compare, or, sub, min, movemask),
// each byte's answer all ones or all zeros.
template <class V>
struct VectorOps : V {
  using Part = typename V::Part;
  static Part Equal(Part x, unsigned char c) { return V::Equal(x, V::Set(static_cast<char>(c))); }
  static Part Decimal(Part x) { return AtMost(V::Sub(x, V::Set('0')), 9); }
  // Setting bit 5 folds "A".."F" onto "a".."f".
  static Part Hex(Part x) { return V::Or(Decimal(x), AtMost(V::Sub(V::Or(x, V::Set(0x20)), V::Set('a')), 5)); }

 private:
  // Unsigned x <= k for every byte, as min(x, k) == x.
  static Part AtMost(Part x, char k) { return V::Equal(V::Min(x, V::Set(k)), x); }
};

struct Sse2Vector {
  using Part = __m128i;
  static constexpr unsigned kBytes = 16;
  static Part Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const Part*>(p)); }
  static Part Set(char c) { return _mm_set1_epi8(c); }
  static Part Equal(Part a, Part b) { return _mm_cmpeq_epi8(a, b); }
  static Part Or(Part a, Part b) { return _mm_or_si128(a, b); }
  static Part Sub(Part a, Part b) { return _mm_sub_epi8(a, b); }
  static Part Min(Part a, Part b) { return _mm_min_epu8(a, b); }
  static uint64_t Bits(Part m) { return static_cast<uint16_t>(_mm_movemask_epi8(m)); }
};

// Each hexadecimal digit's value: its low nibble, plus 9 for a letter.
inline __m128i HexDigitValues(__m128i c) {
  const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('9')), _mm_set1_epi8(9));
  return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), letter);
}

// The values of the 1 to 8 hexadecimal digits at a and at b, one in each half, a digit a byte.
inline __m128i HexDigitPair(const unsigned char* a, const unsigned char* b) {
  return HexDigitValues(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
}

// Digit values a byte each, the first the more significant: each 32-bit lane's four as their
// value, by pairs and then fours.
inline __m128i DecimalFours(__m128i x) {
  x = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)), _mm_srli_epi16(x, 8));
  return _mm_madd_epi16(x, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
}

// Two fours in each 64-bit half (low 32 bits and bits 32 to 63, the first the more significant)
// as one eight in the half's low 32 bits.
inline __m128i JoinFours(__m128i x) {
  x = _mm_or_si128(x, _mm_srli_epi64(x, 16));  // the half's two fours side by side in 32 bits
  return _mm_madd_epi16(x, _mm_setr_epi16(10000, 1, 0, 0, 10000, 1, 0, 0));
}

// The two eights of JoinFours as one number, the low half the more significant.
inline uint64_t JoinEights(__m128i x) {
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  return high * 100000000 + low;
}

struct Sse2Layer {
  using Ops = VectorOps<Sse2Vector>;

  // The 1 to 10 digits stay where they are, followed by zeros to 16 places: that number divided
  // by 10^(16 - digits), exactly, by a shift and a multiplication. WordDecimalValue is the
  // plain form.
  static uint64_t DecimalValue(const unsigned char* p, unsigned digits) {
    __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    x = DecimalFours(_mm_and_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kLeading.Mask[digits]))));
    const unsigned zeros = 16 - digits;
    return (JoinEights(JoinFours(x)) >> zeros) * kInverseFives.Of[zeros];
  }
  static uint32_t ShortDecimalValue(const unsigned char* p, unsigned digits) {
    return WordShortDecimalValue(p, digits);
  }

  // Four small numbers at a time, each at the end of a 32-bit lane, made into their records side
  // by side; NarrowValue is the plain form.
  static constexpr bool kNarrowDecimals = true;
  static constexpr bool kNarrowFours = true;
  static void NarrowFour(const uint32_t (&digits)[4], unsigned char* out) {
    const __m128i x = _mm_setr_epi32(static_cast<int>(digits[0]), static_cast<int>(digits[1]),
                                     static_cast<int>(digits[2]), static_cast<int>(digits[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), DecimalFours(x));
  }

  // The records of four lines `length` apart, of 1 to 8 hexadecimal digits each; HexValue is
  // the plain form.
  static void HexFour(const unsigned char* line, size_t length, unsigned digits, unsigned char* out) {
    const __m128i align = _mm_cvtsi32_si128(static_cast<int>(8 * (8 - digits)));
    const __m128i a = HexPair(line, line + length, align);
    const __m128i b = HexPair(line + 2 * length, line + 3 * length, align);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
  }

  // Sixteen lines of 2 digits and CR LF fill the chunk, each line a 32-bit lane whose record is
  // its first digit times 16 plus its second: the chunk's 64 bytes become its 64 bytes of
  // records in place.
  static void ByteLines(const unsigned char* p, unsigned char* out) {
    for (size_t part = 0; part < 4; ++part) {
      const __m128i n = HexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part)));
      const __m128i high = _mm_and_si128(_mm_slli_epi32(n, 4), _mm_set1_epi32(0xF0));
      const __m128i low = _mm_and_si128(_mm_srli_epi32(n, 8), _mm_set1_epi32(0x0F));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), _mm_or_si128(high, low));
    }
  }

 private:
  // The records of the digits at a and at b, in the halves' four 16-bit lanes, least
  // significant byte first. `align` is a count of bits: what moves the digits to the end of
  // their 8 bytes.
  static __m128i HexPair(const unsigned char* a, const unsigned char* b, __m128i align) {
    __m128i n = _mm_sll_epi64(HexDigitPair(a, b), align);  // drops what follows the digits; leading zeros fill in
    // Each 16-bit lane: a digit and the next, as one byte.
    n = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(n, 4), _mm_set1_epi16(0xF0)), _mm_srli_epi16(n, 8));
    // The most significant byte came first.
    n = _mm_shufflelo_epi16(n, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shufflehi_epi16(n, _MM_SHUFFLE(0, 1, 2, 3));
  }

  // For 0 to 16 digits: the mask that keeps them and clears what follows.
  static constexpr auto kLeading = [] {
    struct Table {
      alignas(16) uint8_t Mask[17][16];
    } t{};
    for (unsigned digits = 0; digits <= 16; ++digits)
      for (unsigned at = 0; at < digits; ++at) t.Mask[digits][at] = 0xFF;
    return t;
  }();

  // The inverses of 5^0 to 5^15 modulo 2^64: a multiple of 5^k times the inverse of 5^k is the
  // quotient, exactly. Newton's step x(2 - 5^k x) doubles the low bits that are right; an odd
  // number is its own inverse in the low 3 bits, and five steps make 96 of them.
  static constexpr auto kInverseFives = [] {
    struct Table {
      uint64_t Of[16];
    } t{};
    uint64_t five = 1;
    for (auto& inverse : t.Of) {
      uint64_t x = five;
      for (int i = 0; i < 5; ++i) x *= 2 - five * x;
      inverse = x;
      five *= 5;
    }
    return t;
  }();
  static_assert([] {
    uint64_t five = 1;
    for (const uint64_t inverse : kInverseFives.Of) {
      if (five * inverse != 1) return false;
      five *= 5;
    }
    return true;
  }());
};

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
