#pragma once
// The classes of a chunk's bytes, as masks: bit i tells about byte i. Written once over the
// layer's Ops; Masks() makes every test's mask in one pass over the chunk's parts.

#include <array>
#include <cstddef>
#include <cstdint>

#include "converter/chunks/contract.h"
#include "converter/chunks/layer.h"

namespace fast_line {
inline namespace FAST_LINE_ISA {

using Ops = Layer::Ops;
using Part = Ops::Part;

// Each test's mask over the chunk at p, in one pass: a test takes a part to its answer.
template <class... Tests>
inline std::array<uint64_t, sizeof...(Tests)> Masks(const unsigned char* p, Tests... tests) {
  std::array<uint64_t, sizeof...(Tests)> masks{};
  for (size_t part = 0; part < kChunk / Ops::kBytes; ++part) {
    const Part x = Ops::Load(p + Ops::kBytes * part);
    size_t i = 0;
    ((masks[i++] |= Ops::Bits(tests(x)) << (Ops::kBytes * part)), ...);
  }
  return masks;
}

// The tests, each a type of its own, so that a pass makes them inline with their constants.
template <unsigned char C>
inline constexpr auto Equal = [](Part x) { return Ops::Equal(x, C); };
template <unsigned char A, unsigned char B>
inline constexpr auto EqualEither = [](Part x) { return Ops::Or(Ops::Equal(x, A), Ops::Equal(x, B)); };
inline constexpr auto DecimalDigit = [](Part x) { return Ops::Decimal(x); };
inline constexpr auto HexDigit = [](Part x) { return Ops::Hex(x); };

struct ChunkClasses {
  uint64_t Digit;  // a digit: hexadecimal when Hex, else decimal
  uint64_t Cr;
  uint64_t Lf;
  uint64_t Space;  // decimal only: numpour passes over leading spaces
  uint64_t Sign;   // decimal only: "+" or "-"
  uint64_t Minus;  // decimal only: "-"
  uint64_t At;     // hexadecimal only: "@"
};

// Whether the chunk holds only digits and line ends; the other classes are then empty.
inline bool OnlyDigitsAndLineEnds(const ChunkClasses& classes) {
  return ~(classes.Digit | classes.Cr | classes.Lf) == 0;
}

// The classes of bytes other than digits and line ends; for a chunk that has such bytes. A
// byte 26 is found only by the line-by-line paths: the whole-chunk tests take it for a stray byte.
template <bool Hex>
inline void ClassifyOthers(const unsigned char* p, ChunkClasses& classes) {
  if constexpr (Hex) {
    classes.At = Masks(p, Equal<'@'>)[0];
  } else {
    const auto [space, sign, minus] = Masks(p, Equal<' '>, EqualEither<'+', '-'>, Equal<'-'>);
    classes.Space = space;
    classes.Sign = sign;
    classes.Minus = minus;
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
  ChunkClasses classes{digit, cr, lf, 0, 0, 0, 0};
  if (!OnlyDigitsAndLineEnds(classes)) ClassifyOthers<Hex>(p, classes);
  return classes;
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

// The CRs that end lines of the chunk classified as `classes`: none at or behind a byte 26, which
// ends the input.
inline uint64_t LineEnds(const unsigned char* p, const ChunkClasses& classes) {
  if (OnlyDigitsAndLineEnds(classes)) return classes.Cr;
  const uint64_t ends = Masks(p, Equal<26>)[0];
  return ends == 0 ? classes.Cr : classes.Cr & ((ends & -ends) - 1);
}

// Where lines start in the chunk classified as `classes`: at 0, behind a CR (unless an LF is there)
// and behind an LF.
inline uint64_t LineStarts(const ChunkClasses& classes) {
  return ((classes.Cr << 1) & ~classes.Lf) | (classes.Lf << 1) | 1;
}

// Bit i of Two, Four and Nine: 2, 4 and 9 digits in a row start at byte i.
struct DigitRuns {
  uint64_t Two, Four, Nine;
};

inline DigitRuns DigitRunsOf(uint64_t digit) {
  const uint64_t two = digit & (digit >> 1);
  const uint64_t four = two & (two >> 2);
  return {two, four, four & (four >> 4) & (digit >> 8)};
}

// The start of the line behind the CR at `cr`, which lies in the chunk: the byte looked at
// behind it is at kLastLf at most.
static_assert(kLastLf < kChunkLook, "the LF behind a chunk's last CR is in the look");
inline unsigned NextLine(const unsigned char* p, unsigned cr) { return cr + 1 + (p[cr + 1] == '\n'); }

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
