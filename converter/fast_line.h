#pragma once
// The common line shapes, recognised and converted a block of 64 bytes at a time.
//
// A chunk function looks at the kChunkLook bytes at `p` (all readable; `p` starts a line),
// takes every line of the common shape whose CR lies in the first 64 bytes, stops at the first
// line that is not of that shape, stores the lines' records (4 bytes each, least significant
// first) at `out`, and returns the bytes taken with their line ends; `lines` tells how many
// records (an "@" line is taken with none). It returns 0 when the first line is not of the shape: the plain path
// (ReadLine, ParseLine) then decides it. The plain path stays the definition: every line a chunk function takes gets
// exactly the value the plain path gives it.
//
// Finding every CR of the chunk first lets each line's start follow from the CR in front of
// it alone, instead of from the length of the line before.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/value_record.h"

// FAST_LINE_PORTABLE builds the portable chunk set (8 bytes at a time in a 64-bit word) on a
// machine that has wider instructions, so that it is tested there too.
#if defined(FAST_LINE_PORTABLE)
#define FAST_LINE_WORDS 1
#elif defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#else
#define FAST_LINE_WORDS 1
#endif

// Each instruction set the chunk functions are built for has a namespace of its own, so that
// no inline function compiled for a wider one can stand in for a plain one at link time.
#ifndef FAST_LINE_ISA
#define FAST_LINE_ISA baseline
#endif

namespace fast_line {
inline namespace FAST_LINE_ISA {

inline constexpr size_t kChunk = 64;
// The chunk, the LF behind a CR at its end, and the words read from lines' starts: a run of
// equal lines reads them four lines at a time, past the chunk's last whole line.
inline constexpr size_t kChunkLook = kChunk + 32;
// At most one line for every two bytes (a digit and a CR).
inline constexpr size_t kMaxChunkLines = kChunk / 2;
// The record room a chunk needs: its records, and what a store of four lines at a time writes
// past the last of them (the runs below are bounded to stay inside it).
inline constexpr size_t kChunkRecordRoom = 4 * kMaxChunkLines;

// Compiler built-ins rather than <bit>'s templates, which are shared between namespaces.
inline unsigned LowestSet(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }  // x != 0
inline unsigned LowOnes(uint64_t x) { return ~x == 0 ? 64 : LowestSet(~x); }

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

// Bit i of a mask tells about p[i], for the 64 bytes at p.
struct ChunkClasses {
  uint64_t Digit;  // a digit: hexadecimal when Hex, else decimal
  uint64_t Cr;
  uint64_t Lf;
  uint64_t Space;  // decimal only: numpour passes over leading spaces
  uint64_t Sign;   // decimal only: "+" or "-"
  uint64_t Minus;  // decimal only: "-"
  uint64_t At;     // hexadecimal only: "@"
};

// The 64 bytes of a chunk as this instruction set holds them, in parts of 8, 16 or 32 bytes,
// and the byte tests the kernels make of them. Masks() makes each test's mask (bit i tells
// about byte i) in one pass over the parts. The kernels below are written once over it; only
// this layer differs between the builds.
#if defined(FAST_LINE_WORDS)
// Eight bytes in a 64-bit word, p[0] in the low byte: per-byte tests leave their answer in each
// byte's high bit, and no test carries from one byte into the next.
struct BlockOps {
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
#else
#if defined(__AVX2__)
struct VectorOps {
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
#else
struct VectorOps {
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
#endif

// The byte tests over the vector operations, each byte's answer all ones or all zeros.
struct BlockOps : VectorOps {
  static Part Equal(Part x, unsigned char c) { return VectorOps::Equal(x, Set(static_cast<char>(c))); }
  static Part Decimal(Part x) { return AtMost(Sub(x, Set('0')), 9); }
  // Setting bit 5 folds "A".."F" onto "a".."f".
  static Part Hex(Part x) { return Or(Decimal(x), AtMost(Sub(Or(x, Set(0x20)), Set('a')), 5)); }

 private:
  // Unsigned x <= k for every byte, as min(x, k) == x.
  static Part AtMost(Part x, char k) { return VectorOps::Equal(Min(x, Set(k)), x); }
};
#endif

using Part = BlockOps::Part;

// Each test's mask over the 64 bytes at p, in one pass: a test takes a part to its answer.
template <class... Tests>
inline std::array<uint64_t, sizeof...(Tests)> Masks(const unsigned char* p, Tests... tests) {
  std::array<uint64_t, sizeof...(Tests)> masks{};
  for (size_t part = 0; part < kChunk / BlockOps::kBytes; ++part) {
    const Part x = BlockOps::Load(p + BlockOps::kBytes * part);
    size_t i = 0;
    ((masks[i++] |= BlockOps::Bits(tests(x)) << (BlockOps::kBytes * part)), ...);
  }
  return masks;
}

// The tests, each a type of its own, so that a pass makes them inline with their constants.
template <unsigned char C>
inline constexpr auto Equal = [](Part x) { return BlockOps::Equal(x, C); };
template <unsigned char A, unsigned char B>
inline constexpr auto EqualEither = [](Part x) { return BlockOps::Or(BlockOps::Equal(x, A), BlockOps::Equal(x, B)); };
inline constexpr auto DecimalDigit = [](Part x) { return BlockOps::Decimal(x); };
inline constexpr auto HexDigit = [](Part x) { return BlockOps::Hex(x); };

// The classes of bytes other than digits and line ends; for a chunk that has such bytes. A
// byte 26 is found only by the line-by-line paths: the whole-chunk tests take it for a stray byte.
template <bool Hex>
inline void ClassifyOthers(const unsigned char* p, ChunkClasses& k) {
  if constexpr (Hex) {
    k.At = Masks(p, Equal<'@'>)[0];
  } else {
    const auto [space, sign, minus] = Masks(p, Equal<' '>, EqualEither<'+', '-'>, Equal<'-'>);
    k.Space = space;
    k.Sign = sign;
    k.Minus = minus;
  }
}

template <bool Hex>
inline ChunkClasses Classify(const unsigned char* p) {
  const auto [digit, cr, lf] = [p] {
    if constexpr (Hex)
      return Masks(p, HexDigit, Equal<13>, Equal<10>);
    else
      return Masks(p, DecimalDigit, Equal<13>, Equal<10>);
  }();
  ChunkClasses k{digit, cr, lf, 0, 0, 0, 0};
  // Most chunks hold only digits and line ends; the rest of the classes are then empty.
  if (~(k.Digit | k.Cr | k.Lf) != 0) ClassifyOthers<Hex>(p, k);
  return k;
}

// What only some decimal lines need: the digits of "$" numbers.
struct ExtraClasses {
  uint64_t Hex;
  uint64_t Dollar;
};

inline ExtraClasses ClassifyExtra(const unsigned char* p) {
  const auto [hex, dollar] = Masks(p, HexDigit, Equal<'$'>);
  return {hex, dollar};
}

// The bytes 26 of the chunk at p.
inline uint64_t Marks(const unsigned char* p) { return Masks(p, Equal<26>)[0]; }

// The CRs that end lines of the chunk classified as `k`: none at or behind a byte 26, which
// ends the input.
inline uint64_t LineEnds(const unsigned char* p, const ChunkClasses& k) {
  if (~(k.Digit | k.Cr | k.Lf) == 0) return k.Cr;  // only digits and line ends
  const uint64_t marks = Marks(p);
  return marks == 0 ? k.Cr : k.Cr & ((marks & -marks) - 1);
}

// Whether bits [from, from + count) of `mask` are all set; from + count is below 64.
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

#if defined(__SSSE3__) && !defined(FAST_LINE_WORDS)
// For 0 to 16 digits: the byte order that moves them to the end of 16 bytes, zeros in front.
inline constexpr auto kRightAligned = [] {
  struct Table {
    alignas(16) int8_t Order[17][16];
  } t{};
  for (int digits = 0; digits <= 16; ++digits)
    for (int at = 0; at < 16; ++at)
      t.Order[digits][at] = static_cast<int8_t>(at >= 16 - digits ? at - (16 - digits) : -128);
  return t;
}();

// The 1 to 10 decimal digits at p as two numbers: in the low 32 bits, the digits in front of
// the last 8; in bits 64 to 95, the last 8. The digits' pairs, fours and eights, each a
// multiplication and an addition of neighbours over the whole vector.
inline __m128i DecimalEights(const unsigned char* p, unsigned digits) {
  __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  x = _mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kRightAligned.Order[digits])));
  x = _mm_maddubs_epi16(x, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  x = _mm_madd_epi16(x, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  // Each half's two fours side by side in its low 32 bits, then joined.
  x = _mm_or_si128(x, _mm_srli_epi64(x, 16));
  return _mm_madd_epi16(x, _mm_setr_epi16(10000, 1, 0, 0, 10000, 1, 0, 0));
}

inline uint64_t DecimalValue(const unsigned char* p, unsigned digits) {
  const __m128i x = DecimalEights(p, digits);
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  return high * 100000000 + low;
}

inline constexpr bool kNarrowDecimals = false;

// For 1 to 8 digits.
inline uint32_t ShortDecimalValue(const unsigned char* p, unsigned digits) {
  const __m128i x = DecimalEights(p, digits);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(x, x)));
}
#else
inline constexpr bool kNarrowDecimals = true;

// The value of the 1 to 8 decimal digits at p.
inline uint32_t ShortDecimalValue(const unsigned char* p, unsigned digits) {
  uint64_t x = (Load8(p) - 0x3030303030303030) << (8 * (8 - digits));  // leading zeros fill in
  x = x * 10 + (x >> 8);                                               // byte 2i: the value of digits 2i and 2i + 1
  // Pairs 0 and 2, and pairs 1 and 3, scaled in one multiplication each; the sum lands in the high half.
  const uint64_t pairs = 0x000000FF000000FF;
  x = ((x & pairs) * (100 + (uint64_t{1000000} << 32)) + ((x >> 16) & pairs) * (1 + (uint64_t{10000} << 32))) >> 32;
  return static_cast<uint32_t>(x);
}

#if !defined(FAST_LINE_WORDS)
// For 0 to 16 digits: the mask that keeps them and clears what follows.
inline constexpr auto kLeading = [] {
  struct Table {
    alignas(16) uint8_t Mask[17][16];
  } t{};
  for (unsigned digits = 0; digits <= 16; ++digits)
    for (unsigned at = 0; at < digits; ++at) t.Mask[digits][at] = 0xFF;
  return t;
}();

// The inverses of 5^0 to 5^15 modulo 2^64: a multiple of 5^k times the inverse of 5^k is the
// quotient, exactly.
inline constexpr auto kInverseFives = [] {
  struct Table {
    uint64_t Of[16];
  } t{};
  uint64_t five = 1;
  for (auto& inverse : t.Of) {
    uint64_t x = five;  // right in the low 3 bits; each step doubles that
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

// Digit values a byte each, the first the more significant: each 32-bit lane's four as their
// value, by pairs and then fours.
inline __m128i DecimalFours(__m128i x) {
  x = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(x, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)), _mm_srli_epi16(x, 8));
  return _mm_madd_epi16(x, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
}

// The value of the 1 to 10 decimal digits at p. Without byte shuffles they stay where they
// are, followed by zeros to 16 places: that number divided by 10^(16 - digits), exactly, by a
// shift and a multiplication.
inline uint64_t DecimalValue(const unsigned char* p, unsigned digits) {
  __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  x = DecimalFours(_mm_and_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(kLeading.Mask[digits]))));
  x = _mm_or_si128(x, _mm_srli_epi64(x, 16));
  x = _mm_madd_epi16(x, _mm_setr_epi16(10000, 1, 0, 0, 10000, 1, 0, 0));
  const auto high = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  const unsigned zeros = 16 - digits;
  return ((high * 100000000 + low) >> zeros) * kInverseFives.Of[zeros];
}
#else
// The value of the 1 to 10 decimal digits at p: the last 8 and the 0 to 2 in front of them,
// without a branch, since how many there are varies from line to line.
inline uint64_t DecimalValue(const unsigned char* p, unsigned digits) {
  const unsigned head = digits > 8 ? digits - 8 : 0;
  uint64_t h = (Load8(p) - 0x3030) & 0xFFFF;
  h = (h << (16 - 8 * head)) & 0xFFFF;  // the head's digits, right-aligned in two bytes
  return ((h & 0xFF) * 10 + (h >> 8)) * 100000000 + ShortDecimalValue(p + head, digits - head);
}
#endif
#endif

// The start of the line behind the CR at `cr`.
inline unsigned NextLine(const unsigned char* p, unsigned cr) { return cr + 1 + (p[cr + 1] == '\n'); }

// What a chunk function makes of one line [start, cr).
enum class Take { Value, Skip, Stop };

// Six lines of 8 hexadecimal digits and CR LF, the usual shape of a memory image: bytes 0 to 59
// of the chunk.
inline constexpr uint64_t kWordCrs = [] {
  uint64_t crs = 0;
  for (unsigned cr = 8; cr < 60; cr += 10) crs |= uint64_t{1} << cr;
  return crs;
}();
inline constexpr uint64_t kWordBody = (uint64_t{1} << 60) - 1;
inline constexpr uint64_t kWordDigits = kWordBody & ~kWordCrs & ~(kWordCrs << 1);

// Whether the chunk classified as `k` starts with those six lines.
inline bool IsWordChunk(const ChunkClasses& k) {
  return (k.Cr & kWordBody) == kWordCrs && (k.Lf & kWordBody) == kWordCrs << 1 &&
         (k.Digit & kWordDigits) == kWordDigits;
}

// Whether the chunk classified as `k` is sixteen lines of 2 hexadecimal digits and CR LF.
inline bool IsByteChunk(const ChunkClasses& k) {
  constexpr uint64_t crs = 0x4444444444444444;  // byte 2 of every 4
  constexpr uint64_t digits = 0x3333333333333333;
  return k.Cr == crs && k.Lf == crs << 1 && (k.Digit & digits) == digits;
}

// A run of equal lines, the usual shape of memory images and tables: `lead` bytes ("$" or
// none), digits up to `width` bytes in all, and the line end, CR or CR LF. Lines of one shape
// stand at fixed offsets, so none waits on the one before: the chunk's first line tells the
// shape, and the masks tell whether the whole chunk keeps it.
struct FixedShape {
  uint64_t Crs;     // where the CRs must be in [0, Lines * Length)
  uint64_t Lfs;     // where the LFs must be
  uint64_t Digits;  // where the digits must be
  uint64_t Body;    // [0, Lines * Length)
  uint8_t Lines;    // as many whole lines as fit the chunk
  uint8_t Length;   // of a line, with its line end
};

inline constexpr unsigned kMaxFixedWidth = 9;  // "$" and 8 digits

// [lead][line end is CR LF][width]
inline constexpr auto kFixedShapes = [] {
  struct Table {
    FixedShape Shape[2][2][kMaxFixedWidth + 1];
  } t{};
  for (unsigned lead = 0; lead < 2; ++lead) {
    for (unsigned crlf = 0; crlf < 2; ++crlf) {
      for (unsigned width = lead + 1; width <= kMaxFixedWidth; ++width) {
        FixedShape& s = t.Shape[lead][crlf][width];
        s.Length = static_cast<uint8_t>(width + 1 + crlf);
        s.Lines = static_cast<uint8_t>(kChunk / s.Length);
        const unsigned body = s.Lines * s.Length;
        s.Body = body == 64 ? ~uint64_t{0} : (uint64_t{1} << body) - 1;
        for (unsigned line = 0; line < s.Lines; ++line) {
          const unsigned at = line * s.Length;
          s.Crs |= uint64_t{1} << (at + width);
          if (crlf) s.Lfs |= uint64_t{1} << (at + width + 1);
          for (unsigned d = lead; d < width; ++d) s.Digits |= uint64_t{1} << (at + d);
        }
      }
    }
  }
  return t;
}();

// The shape of the chunk's first line that the whole chunk keeps, or none. `digits` is the mask
// of the shape's digits, `lead` whether its lines begin with one byte of their own ("$"), and
// `most` the widest line the caller converts without a range test.
inline const FixedShape* FixedShapeOf(const unsigned char* p, const ChunkClasses& k, uint64_t digits, unsigned lead,
                                      unsigned most, unsigned& width) {
  width = LowestSet(k.Cr | (uint64_t{1} << 63));
  if (width - lead - 1 >= most - lead) return nullptr;
  const bool crlf = p[width + 1] == '\n';
  const FixedShape& s = kFixedShapes.Shape[lead][crlf][width];
  const bool kept = (k.Cr & s.Body) == s.Crs && (k.Lf & s.Body) == s.Lfs && (digits & s.Digits) == s.Digits;
  // An LF right behind the last CR would belong to that line's end.
  return kept && (crlf || p[size_t{s.Lines} * s.Length] != '\n') ? &s : nullptr;
}

#if !defined(FAST_LINE_WORDS)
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

// Sixteen lines of 2 digits and CR LF, the usual shape of a byte-wide image, fill the chunk, each
// line a 32-bit lane whose record is its first digit times 16 plus its second: the chunk's 64
// bytes become its 64 bytes of records in place.
inline void ByteLines(const unsigned char* p, unsigned char* out) {
#if defined(__AVX2__)
  for (size_t part = 0; part < kChunk / 32; ++part) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * part));
    const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('9')), _mm256_set1_epi8(9));
    const __m256i n = _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)), letter);
    // The lane's bytes weighed 16, 1, 0 and 0.
    const __m256i r = _mm256_maddubs_epi16(n, _mm256_set1_epi32(0x0110));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * part), r);
  }
#else
  for (size_t part = 0; part < kChunk / 16; ++part) {
    const __m128i n = HexDigitValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part)));
    const __m128i high = _mm_and_si128(_mm_slli_epi32(n, 4), _mm_set1_epi32(0xF0));
    const __m128i low = _mm_and_si128(_mm_srli_epi32(n, 8), _mm_set1_epi32(0x0F));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), _mm_or_si128(high, low));
  }
#endif
}

#if defined(__SSSE3__)
// For 1 to 8 digits in each half: the byte order that puts, for each 16-bit lane of the
// record, its high digit and then its low digit, least significant lane first; zeros in front.
inline constexpr auto kHexOrder = [] {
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

using HexLayout = __m128i;

inline HexLayout HexLayoutOf(unsigned digits) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kHexOrder.Order[digits]));
}

// The records of the digits at a and at b, in the halves' four 16-bit lanes, least significant
// byte first.
inline __m128i HexPair(const unsigned char* a, const unsigned char* b, HexLayout order) {
  const __m128i n = _mm_shuffle_epi8(HexDigitPair(a, b), order);
  return _mm_maddubs_epi16(n, _mm_setr_epi8(16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1, 16, 1));
}
#else
using HexLayout = __m128i;  // a count of bits: what moves the digits to the end of their 8 bytes

inline HexLayout HexLayoutOf(unsigned digits) { return _mm_cvtsi32_si128(static_cast<int>(8 * (8 - digits))); }

inline __m128i HexPair(const unsigned char* a, const unsigned char* b, HexLayout align) {
  __m128i n = _mm_sll_epi64(HexDigitPair(a, b), align);  // drops what follows the digits; leading zeros fill in
  // Each 16-bit lane: a digit and the next, as one byte.
  n = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(n, 4), _mm_set1_epi16(0xF0)), _mm_srli_epi16(n, 8));
  // The most significant byte came first.
  n = _mm_shufflelo_epi16(n, _MM_SHUFFLE(0, 1, 2, 3));
  return _mm_shufflehi_epi16(n, _MM_SHUFFLE(0, 1, 2, 3));
}
#endif
#endif

// The records of a run of fixed-shape lines whose `digits` hexadecimal digits stand `lead` bytes
// into each line; returns the bytes taken.
inline size_t HexRun(const unsigned char* p, const FixedShape& s, unsigned lead, unsigned digits, unsigned char* out,
                     size_t& lines) {
  // Held in registers: the stores below could alias the table.
  const size_t count = s.Lines, length = s.Length;
#if defined(FAST_LINE_WORDS)
  for (size_t i = 0; i < count; ++i)
    StoreValueRecord(out + 4 * i, static_cast<int32_t>(HexValue(p + i * length + lead, digits)));
#else
  // Four lines at a time: what the last four make of lines past the run is stored behind its
  // records, and overwritten or never handed over.
  const HexLayout layout = HexLayoutOf(digits);
  const unsigned char* line = p + lead;
  for (size_t i = 0; i < count; i += 4, line += 4 * length) {
    const __m128i a = HexPair(line, line + length, layout);
    const __m128i b = HexPair(line + 2 * length, line + 3 * length, layout);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(a, b));
  }
#endif
  lines = count;
  return count * length;
}

// Every run's reads and stores, four lines at a time, stay in the chunk's look and in the
// room for its records.
static_assert([] {
  for (unsigned lead = 0; lead < 2; ++lead) {
    for (const auto& shapes : kFixedShapes.Shape[lead]) {
      for (const FixedShape& s : shapes) {
        const size_t groups = (size_t{s.Lines} + 3) / 4;
        if (s.Lines != 0 &&
            ((4 * groups - 1) * s.Length + lead + 8 > kChunkLook || 4 * groups * kValueRecordSize > kChunkRecordRoom))
          return false;
      }
    }
  }
  return true;
}());

// Where lines start in the chunk classified as `k`: at 0, behind a CR (unless an LF is there)
// and behind an LF.
inline uint64_t LineStarts(const ChunkClasses& k) { return ((k.Cr << 1) & ~k.Lf) | (k.Lf << 1) | 1; }

// Bit i of Two, Four and Nine: 2, 4 and 9 digits in a row start at byte i.
struct DigitRuns {
  uint64_t Two, Four, Nine;
};

inline DigitRuns DigitRunsOf(uint64_t digit) {
  const uint64_t two = digit & (digit >> 1);
  const uint64_t four = two & (two >> 2);
  return {two, four, four & (four >> 4) & (digit >> 8)};
}

// Whether every line up to the chunk's last line end `last` is hexadecimal digits, or "@" and
// digits, and CR or CR LF: tested on the masks once for the chunk, as PlainDecimals does.
// `first` gets the first digit of each line of digits, `ends` loses the CRs of "@" lines, and
// `wide` tells whether a line has more than 8 digits.
inline bool PlainHex(const ChunkClasses& k, unsigned last, uint64_t& first, uint64_t& ends, bool& wide) {
  const uint64_t body = ~uint64_t{0} >> (63 - last);
  const uint64_t starts = LineStarts(k);
  const uint64_t marks = k.At & starts;
  const uint64_t stray = ~(k.Digit | k.Cr | k.Lf | marks)  // any other byte
                         | (k.Lf & ~(k.Cr << 1))           // an LF not behind a CR
                         | (starts & k.Cr);                // an empty line
  wide = (DigitRunsOf(k.Digit).Nine & body) != 0;
  // Adding an "@" line's first bit carries through its digits to its CR.
  const uint64_t run = k.Digit | marks;
  ends &= ~((run + marks) & k.Cr);
  first = starts & ~marks & body;
  return (stray & body) == 0;
}

// The lines of a chunk PlainHex accepted; with `Wide`, one of more than 8 significant digits
// stops them, for the plain path to tell.
template <bool Wide>
inline size_t PlainHexLines(const unsigned char* p, uint64_t first, uint64_t ends, unsigned last, unsigned char* out,
                            size_t& lines) {
  size_t n = 0;
  for (uint64_t crs = ends; crs != 0; crs &= crs - 1, first &= first - 1) {
    const unsigned at = LowestSet(first);
    const unsigned digits = LowestSet(crs) - at;
    uint32_t value;
    if (!Wide || digits <= 8) {
      value = HexValue(p + at, digits);
    } else if (!LongHexValue(p + at, digits, value)) {
      lines = n;
      return at;  // lines of digits start with their first digit
    }
    StoreValueRecord(out + 4 * n++, static_cast<int32_t>(value));
  }
  lines = n;
  return NextLine(p, last);
}

// hexpour: "@" lines, and lines of hexadecimal digits only.
[[gnu::always_inline]] inline size_t HexChunk(const unsigned char* p, unsigned char* out, size_t& lines) {
  const ChunkClasses k = Classify<true>(p);
  unsigned width;
  if (IsWordChunk(k)) [[likely]] {
    // The memory image's words, a case of the fixed shapes found without looking the shape up.
    return HexRun(p, kFixedShapes.Shape[0][1][8], 0, 8, out, lines);
  }
#if !defined(FAST_LINE_WORDS)
  if (IsByteChunk(k)) {
    ByteLines(p, out);
    lines = 16;
    return 64;
  }
#endif
  if (const FixedShape* s = FixedShapeOf(p, k, k.Digit, 0, 8, width)) return HexRun(p, *s, 0, width, out, lines);
  uint64_t ends = k.Cr;  // a byte 26 in front of the last is a stray byte
  if (ends != 0) {
    const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(ends));
    uint64_t first;
    bool wide;
    if (PlainHex(k, last, first, ends, wide)) [[likely]] {
      return wide ? PlainHexLines<true>(p, first, ends, last, out, lines)
                  : PlainHexLines<false>(p, first, ends, last, out, lines);
    }
  }
  unsigned start = 0;
  size_t n = 0;
  for (uint64_t crs = LineEnds(p, k); crs != 0; crs &= crs - 1) {
    const auto cr = LowestSet(crs);
    const unsigned digits = cr - start;
    uint32_t value;
    const bool hex = AllSet(k.Digit, start, digits);
    if (hex && digits - 1 < 8) [[likely]] {
      value = HexValue(p + start, digits);
    } else if (hex && digits > 8 && LongHexValue(p + start, digits, value)) {
    } else if (p[start] == '@') {
      start = NextLine(p, cr);
      continue;
    } else {
      break;
    }
    StoreValueRecord(out + 4 * n++, static_cast<int32_t>(value));
    start = NextLine(p, cr);
  }
  lines = n;
  return start;
}

// numpour's rarer shapes of a line [start, cr): "@" lines, leading spaces, and "$" numbers.
// Kept out of line, so that the common line keeps its registers.
// The extra classes are made once a chunk, at its first such line.
[[gnu::noinline]] inline Take UnusualDecimalLine(const unsigned char* p, unsigned start, unsigned cr,
                                                 const ChunkClasses& k, ExtraClasses& extra, bool& classified,
                                                 int32_t& value) {
  if (p[start] == '@') return Take::Skip;
  if (!classified) {
    extra = ClassifyExtra(p);
    classified = true;
  }
  unsigned at = start + LowOnes(k.Space >> start);
  const bool negative = p[at] == '-';
  at += negative || p[at] == '+';
  if (at >= cr) return Take::Stop;
  if (p[at] == '$') {
    ++at;
    const unsigned digits = cr - at;
    uint32_t bits;
    if (at >= cr || !AllSet(extra.Hex, at, digits)) return Take::Stop;
    if (digits <= 8)
      bits = HexValue(p + at, digits);
    else if (!LongHexValue(p + at, digits, bits))
      return Take::Stop;
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return Take::Value;
  }
  // DecimalLines took the line if it was a plain decimal number, with the same spaces and sign
  // passed over as here: what is left is the plain path's to decide.
  return Take::Stop;
}

// numpour: an optional sign and 1 to 10 decimal digits in range; and the shapes above.
// numpour's lines of a chunk one by one, from its first: with `Spaces`, the chunk holds spaces,
// and the leading ones are passed over here rather than out of line.
template <bool Spaces>
inline size_t DecimalLines(const unsigned char* p, const ChunkClasses& k, ExtraClasses& extra, bool& classified,
                           unsigned char* out, size_t& lines) {
  unsigned start = 0;
  size_t n = 0;
  for (uint64_t crs = LineEnds(p, k); crs != 0; crs &= crs - 1) {
    const auto cr = LowestSet(crs);
    // Leading spaces and signs come in any order: no branch on them. Space has a 0 at the CR.
    const unsigned lead = Spaces ? start + LowestSet(~(k.Space >> start)) : start;
    const unsigned char first = p[lead];
    const unsigned negative = first == '-';
    const unsigned at = lead + (negative | (first == '+'));
    const unsigned digits = cr - at;
    int32_t value;
    if (at < cr && digits <= 10 && AllSet(k.Digit, at, digits)) [[likely]] {
      const uint64_t magnitude = DecimalValue(p + at, digits);
      if (magnitude > 2147483647u + uint64_t{negative}) break;
      // Two's complement negation, selected by mask.
      const uint64_t flip = 0 - uint64_t{negative};
      value = static_cast<int32_t>(static_cast<uint32_t>((magnitude ^ flip) - flip));
    } else {
      const Take take = UnusualDecimalLine(p, start, cr, k, extra, classified, value);
      if (take == Take::Stop) break;
      if (take == Take::Skip) {
        start = NextLine(p, cr);
        continue;
      }
    }
    StoreValueRecord(out + 4 * n++, value);
    start = NextLine(p, cr);
  }
  lines = n;
  return start;
}

// Whether every line up to the chunk's last line end `last` is a plain decimal number: leading
// spaces, an optional sign, 1 to 10 digits and CR or CR LF. Tested on the masks once for the
// chunk, so that its lines need no test of their own. `first` gets each number's first digit;
// `most` the most digits a number of the chunk may have: 4, 8, or 10 (and then it may be out of
// range).
inline bool PlainDecimals(const ChunkClasses& k, unsigned last, uint64_t& first, unsigned& most) {
  const uint64_t body = ~uint64_t{0} >> (63 - last);
  const uint64_t starts = LineStarts(k);
  // Adding a run's first bit carries through the run and clears it.
  const uint64_t leading = k.Space & ~(k.Space + (k.Space & starts));
  const uint64_t numbers = (starts | (leading << 1)) & ~k.Space;
  const uint64_t signs = k.Sign & numbers;
  const DigitRuns runs = DigitRunsOf(k.Digit);
  const uint64_t stray = ~(k.Digit | k.Cr | k.Lf | leading | signs)  // any other byte
                         | (k.Lf & ~(k.Cr << 1))                     // an LF not behind a CR
                         | (numbers & k.Cr)                          // a line without a number
                         | ((signs << 1) & ~k.Digit)                 // a sign without digits
                         | (runs.Nine & (runs.Two >> 9));            // 11 digits or more
  first = ((numbers & k.Digit) | (signs << 1)) & body;
  const bool narrow = (runs.Four & (k.Digit >> 4) & body) == 0;  // no 5 digits in a row
  most = (runs.Nine & body) != 0 ? 10 : narrow && kNarrowDecimals ? 4 : 8;
  return (stray & body) == 0;
}

// The 1 to 4 decimal digits at p as digit values in the top bytes of a 32-bit word, zeros in the
// bytes below them; and their value: the tables of small numbers. Where byte shuffles are at
// hand, ShortDecimalValue is as quick.
inline uint32_t NarrowDigits(const unsigned char* p, unsigned digits) {
  return (static_cast<uint32_t>(Load8(p)) - 0x30303030) << (8 * (4 - digits));  // leading zeros fill in
}

inline uint32_t NarrowDecimalValue(const unsigned char* p, unsigned digits) {
  uint32_t x = NarrowDigits(p, digits);
  x = (x * 10 + (x >> 8)) & 0x00FF00FF;
  return (x * 100 + (x >> 16)) & 0xFFFF;
}

// The lines of a chunk PlainDecimals accepted: `first` their numbers' first digits, `ends`
// their CRs.
template <unsigned Most, bool Signed>
inline size_t PlainDecimalLines(const unsigned char* p, const ChunkClasses& k, uint64_t first, uint64_t ends,
                                unsigned char* out, size_t& lines) {
  const uint64_t negative = k.Minus << 1;  // at the first digit
  size_t n = 0;
  unsigned taken = 0;  // the CR of the last line taken
  uint64_t crs = ends;
#if !defined(FAST_LINE_WORDS) && !defined(__SSSE3__)
  if constexpr (Most == 4 && !Signed) {
    // Four small numbers at a time, each put at the end of a 32-bit lane by a shift, then made
    // into their records side by side.
    for (;;) {
      const uint64_t second = crs & (crs - 1), third = second & (second - 1);
      if ((third & (third - 1)) == 0) break;  // fewer than 4 lines left
      uint32_t digits[4];
      for (uint32_t& d : digits) {
        const unsigned at = LowestSet(first);
        taken = LowestSet(crs);
        first &= first - 1;
        crs &= crs - 1;
        d = NarrowDigits(p + at, taken - at);
      }
      const __m128i x = _mm_setr_epi32(static_cast<int>(digits[0]), static_cast<int>(digits[1]),
                                       static_cast<int>(digits[2]), static_cast<int>(digits[3]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * n), DecimalFours(x));
      n += 4;
    }
  }
#endif
  for (; crs != 0; crs &= crs - 1, first &= first - 1) {
    const unsigned at = LowestSet(first);
    const unsigned cr = LowestSet(crs);
    uint64_t magnitude;
    const uint64_t minus = Signed ? (negative >> at) & 1 : 0;
    if constexpr (Most == 10) {
      magnitude = DecimalValue(p + at, cr - at);
      if (magnitude > 2147483647u + minus) break;  // the plain path tells
    } else if constexpr (Most == 8) {
      magnitude = ShortDecimalValue(p + at, cr - at);
    } else {
      magnitude = NarrowDecimalValue(p + at, cr - at);
    }
    // Two's complement negation, selected by mask.
    const uint64_t flip = 0 - minus;
    StoreValueRecord(out + 4 * n++, static_cast<int32_t>(static_cast<uint32_t>((magnitude ^ flip) - flip)));
    taken = cr;
  }
  lines = n;
  return n == 0 ? 0 : NextLine(p, taken);
}

[[gnu::always_inline]] inline size_t DecimalChunk(const unsigned char* p, unsigned char* out, size_t& lines) {
  const ChunkClasses k = Classify<false>(p);
  // Decimal tables are seldom of one width, and trying the shape on every chunk costs their
  // lines a tenth: only "$" runs (memory images written for numpour) take the fixed path.
  ExtraClasses extra{0, 0};
  bool classified = false;
  unsigned width;
  if (p[0] == '$') {
    extra = ClassifyExtra(p);
    classified = true;
    const FixedShape* s = FixedShapeOf(p, k, extra.Hex, 1, 9, width);
    if (s != nullptr && (extra.Dollar & s->Body) == s->Crs >> width) return HexRun(p, *s, 1, width - 1, out, lines);
  }
  const uint64_t ends = k.Cr;  // a byte 26 in front of the last is a stray byte
  uint64_t first;
  unsigned most;
  if (ends != 0 && PlainDecimals(k, 63 - static_cast<unsigned>(__builtin_clzll(ends)), first, most)) [[likely]] {
    // Tables of small numbers without signs are common, and their lines the shortest.
    if (k.Sign == 0) {
      if (most == 4) return PlainDecimalLines<4, false>(p, k, first, ends, out, lines);
      return most == 8 ? PlainDecimalLines<8, false>(p, k, first, ends, out, lines)
                       : PlainDecimalLines<10, false>(p, k, first, ends, out, lines);
    }
    if (most == 4) return PlainDecimalLines<4, true>(p, k, first, ends, out, lines);
    return most == 8 ? PlainDecimalLines<8, true>(p, k, first, ends, out, lines)
                     : PlainDecimalLines<10, true>(p, k, first, ends, out, lines);
  }
  return k.Space == 0 ? DecimalLines<false>(p, k, extra, classified, out, lines)
                      : DecimalLines<true>(p, k, extra, classified, out, lines);
}

// Chunk after chunk from p, while `look` bytes hold a chunk's look, `room` bytes at `out` hold
// a chunk's records and the chunks take lines; returns the bytes taken, `lines` the records.
// Each chunk's records are published in `fill` (from `base`, where `out` stands) once stored,
// for the interruption's handler; one loop over the chunks keeps the count and the position
// in registers, without a call a chunk.
template <size_t (*Chunk)(const unsigned char*, unsigned char*, size_t&)>
[[gnu::always_inline]] inline size_t Chunks(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                                            std::atomic<size_t>& fill, size_t base, size_t& lines) {
  size_t taken = 0, stored = 0;
  while (look - taken >= kChunkLook && room - stored >= kChunkRecordRoom) {
    size_t n;
    const size_t t = Chunk(p + taken, out + stored, n);
    if (t == 0) break;
    taken += t;
    stored += 4 * n;
    fill.store(base + stored, std::memory_order_release);
  }
  lines = stored / 4;
  return taken;
}

inline size_t HexChunks(const unsigned char* p, size_t look, unsigned char* out, size_t room, std::atomic<size_t>& fill,
                        size_t base, size_t& lines) {
  return Chunks<HexChunk>(p, look, out, room, fill, base, lines);
}

inline size_t DecimalChunks(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                            std::atomic<size_t>& fill, size_t base, size_t& lines) {
  return Chunks<DecimalChunk>(p, look, out, room, fill, base, lines);
}

// For a number prefix that no fast path serves.
inline size_t NoChunks(const unsigned char*, size_t, unsigned char*, size_t, std::atomic<size_t>&, size_t,
                       size_t& lines) {
  lines = 0;
  return 0;
}

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
