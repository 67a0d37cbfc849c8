#pragma once
// The layer for AVX2 (with SSSE3's byte shuffles): 32 bytes at a time for the byte tests, and
// values made with shuffles and multiply-adds. Built only into the file compiled for AVX2.

#if !defined(__AVX2__) || !defined(__BMI__)
#error "the AVX2 layer is built with -mavx2 -mbmi"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "converter/chunks/layer_sse2.h"

#define FAST_LINE_LAYER_avx2 Avx2Layer

namespace fast_line {
inline namespace FAST_LINE_ISA {

struct Avx2Vector {
  using Part = __m256i;
  static constexpr unsigned kBytes = 32;
  static Part Load(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const Part*>(p)); }
  static Part Set(char c) { return _mm256_set1_epi8(c); }
  static Part Equal(Part a, Part b) { return _mm256_cmpeq_epi8(a, b); }
  static Part Or(Part a, Part b) { return _mm256_or_si256(a, b); }
  static Part Sub(Part a, Part b) { return _mm256_sub_epi8(a, b); }
  static Part Min(Part a, Part b) { return _mm256_min_epu8(a, b); }
  static uint64_t Bits(Part m) { return static_cast<uint32_t>(_mm256_movemask_epi8(m)); }
};

struct Avx2Layer : Sse2Layer {
  using Ops = VectorOps<Avx2Vector>;

  // WordDecimalValue is the plain form.
  static uint64_t DecimalValue(const unsigned char* p, unsigned digits) { return JoinEights(DecimalEights(p, digits)); }
  // WordShortDecimalValue is the plain form.
  static uint32_t ShortDecimalValue(const unsigned char* p, unsigned digits) {
    const __m128i x = DecimalEights(p, digits);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(x, x)));
  }
  static constexpr bool kNarrowDecimals = false;  // ShortDecimalValue is as quick
  static constexpr bool kNarrowFours = false;

  // HexValue is the plain form.
  static void HexFour(const unsigned char* line, size_t length, unsigned digits, unsigned char* out) {
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kHexOrder.Order[digits]));
    const __m128i a = HexPair(line, line + length, order);
    const __m128i b = HexPair(line + 2 * length, line + 3 * length, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
  }

  // As the SSE2 layer's, each record's bytes weighed 16, 1, 0 and 0 by one multiply-add.
  static void ByteLines(const unsigned char* p, unsigned char* out) {
    for (size_t part = 0; part < 2; ++part) {
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
      const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('9')), _mm256_set1_epi8(9));
      const __m256i n = _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)), letter);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * part),
                          _mm256_maddubs_epi16(n, _mm256_set1_epi32(0x0110)));
    }
  }

 private:
  // The 1 to 10 decimal digits at p as two numbers: in the low 32 bits, the digits in front of
  // the last 8; in bits 64 to 95, the last 8. The digits' pairs, fours and eights, each a
  // multiplication and an addition of neighbours over the whole vector.
  static __m128i DecimalEights(const unsigned char* p, unsigned digits) {
    __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    x = _mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kRightAligned.Order[digits])));
    x = _mm_maddubs_epi16(x, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    return JoinFours(_mm_madd_epi16(x, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1)));
  }

  // The records of the digits at a and at b, in the halves' four 16-bit lanes, least
  // significant byte first.
  static __m128i HexPair(const unsigned char* a, const unsigned char* b, __m128i order) {
    const __m128i n = _mm_shuffle_epi8(HexDigitPair(a, b), order);
    return _mm_maddubs_epi16(n, _mm_setr_epi8(16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1));
  }

  // For 0 to 16 digits: the byte order that moves them to the end of 16 bytes, zeros in front.
  static constexpr auto kRightAligned = [] {
    struct Table {
      alignas(16) int8_t Order[17][16];
    } t{};
    for (int digits = 0; digits <= 16; ++digits)
      for (int at = 0; at < 16; ++at)
        t.Order[digits][at] = static_cast<int8_t>(at >= 16 - digits ? at - (16 - digits) : -128);
    return t;
  }();

  // For 1 to 8 digits in each half: the byte order that puts, for each 16-bit lane of the
  // record, its high digit and then its low digit, least significant lane first; zeros in front.
  static constexpr auto kHexOrder = [] {
    struct Table {
      alignas(16) int8_t Order[9][16];
    } t{};
    for (int digits = 1; digits <= 8; ++digits) {
      for (int at = 0; at < 16; ++at) {
        const int half = at / 8, lane = (at % 8) / 2, low = at % 2;
        const int from = digits - 2 - 2 * lane + low;
        t.Order[digits][at] = static_cast<int8_t>(from >= 0 ? 8 * half + from : -128);
      }
    }
    return t;
  }();
};

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
