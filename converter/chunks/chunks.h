#pragma once
// The fast path: the common line shapes, recognised and converted a chunk of 64 bytes at a time.
//
// A chunk function looks at the kChunkLook bytes at `p` (all readable; `p` starts a line),
// takes every line of its shapes whose CR lies in the chunk, stops at the first line that is
// not of them, stores the lines' records at `out` and tells what it took (contract.h). It takes
// nothing when the first line is not of its shapes: the plain path (ReadLine, ParseLine) then
// decides it. The plain path stays the definition: every line a chunk function takes gets
// exactly the value the plain path gives it.
//
// Finding every CR of the chunk first lets each line's start follow from the CR in front of it
// alone, instead of from the length of the line before. The files:
//   contract.h   the bounds: the look, the record room, the furthest store, where a CR may lie
//   layer*.h     what differs between instruction sets (words, SSE2, AVX2), behind one interface
//   values.h     the values of digits in 64-bit words, and the plain forms of the layers' values
//   classes.h    the masks of a chunk's byte classes, written once over the layer
//   shapes.h     runs of equal lines at fixed offsets
//   chunks.h     the kernels of each program, and the run of chunks the loop calls
//   build_*.cpp  one build of the kernels over one layer; builds.h, the table of them
//
// A new line shape: a test on the masks that accepts the whole chunk (as PlainHex, PlainDecimals
// or FixedShapeOf do), a kernel that converts its lines with the values above and returns Taken,
// and a branch in HexChunk or DecimalChunk in front of the more general shapes; then a row in the
// tests' shape tables, which compare every build's chunk functions with the plain path.
// A new instruction set: the recipe at the top of builds.h.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "converter/chunks/classes.h"
#include "converter/chunks/contract.h"
#include "converter/chunks/layer.h"
#include "converter/chunks/shapes.h"
#include "converter/chunks/values.h"
#include "frame/value_record.h"

namespace fast_line {
inline namespace FAST_LINE_ISA {

// hexpour's lines of digits in a chunk that PlainHex accepted: `First` the first digit of each,
// `Ends` their CRs; `Wide` when one has more than 8 digits.
struct PlainHexLines {
  uint64_t First;
  uint64_t Ends;
  bool Wide;
};

// Whether every line up to the chunk's last line end `last` is hexadecimal digits, or "@" and
// digits, and CR or CR LF: tested on the masks once for the chunk, as PlainDecimals does. The
// lines are filled in through a reference: returned with the answer, as PlainDecimals returns
// its numbers, they cost mixed hexadecimal lines 3 to 5% more instructions.
inline bool PlainHex(const ChunkClasses& classes, unsigned last, PlainHexLines& lines) {
  const uint64_t body = ~uint64_t{0} >> (63 - last);
  const uint64_t starts = LineStarts(classes);
  const uint64_t ats = classes.At & starts;
  const uint64_t stray = ~(classes.Digit | classes.Cr | classes.Lf | ats)  // any other byte
                         | (classes.Lf & ~(classes.Cr << 1))               // an LF not behind a CR
                         | (starts & classes.Cr);                          // an empty line
  // Adding an "@" line's first bit carries through its digits to its CR, which ends no record.
  const uint64_t run = classes.Digit | ats;
  lines = {starts & ~ats & body, classes.Cr & ~((run + ats) & classes.Cr),
           (DigitRunsOf(classes.Digit).Nine & body) != 0};
  return (stray & body) == 0;
}

// The value of a line's 1 or more hexadecimal digits; false for more than 8 significant ones,
// which the plain path tells. `MayBeWide`: whether more than 8 digits can come at all.
template <bool MayBeWide>
inline bool HexLineValue(const unsigned char* p, unsigned digits, uint32_t& value) {
  if (!MayBeWide || digits <= 8) [[likely]] {
    value = HexValue(p, digits);
    return true;
  }
  return LongHexValue(p, digits, value);
}

// The records of those lines; with `Wide`, one of more than 8 significant digits stops them, for
// the plain path to tell.
template <bool Wide>
inline Taken HexLines(const unsigned char* p, PlainHexLines lines, unsigned last, unsigned char* out) {
  size_t n = 0;
  for (uint64_t crs = lines.Ends, first = lines.First; crs != 0; crs &= crs - 1, first &= first - 1) {
    const unsigned at = LowestSet(first);
    uint32_t value;
    if (!HexLineValue<Wide>(p + at, LowestSet(crs) - at, value)) return {at, n};  // a line starts with its first digit
    StoreValueRecord(out + 4 * n++, static_cast<int32_t>(value));
  }
  return {NextLine(p, last), n};
}

// hexpour: "@" lines, and lines of hexadecimal digits only.
[[gnu::always_inline]] inline Taken HexChunk(const unsigned char* p, unsigned char* out) {
  const ChunkClasses classes = Classify<true>(p);
  if (IsWordChunk(classes)) [[likely]]
    return HexRun<0>(p, kWordShape, out);
  if (IsByteChunk(classes)) {
    Layer::ByteLines(p, out);
    return {kChunk, kChunk / 4};
  }
  if (const FixedShape* s = FixedShapeOf(p, classes, classes.Digit, 0, 8)) return HexRun<0>(p, *s, out);
  if (classes.Cr != 0) {  // a byte 26 in front of the last CR is a stray byte
    const unsigned last = HighestSet(classes.Cr);
    PlainHexLines lines;
    if (PlainHex(classes, last, lines)) [[likely]]
      return lines.Wide ? HexLines<true>(p, lines, last, out) : HexLines<false>(p, lines, last, out);
  }
  // Line by line, up to a byte 26 or a line of another shape.
  unsigned start = 0;
  size_t n = 0;
  for (uint64_t crs = LineEnds(p, classes); crs != 0; crs &= crs - 1) {
    const auto cr = LowestSet(crs);
    const unsigned digits = cr - start;
    uint32_t value;
    // The value's test stands first, with an empty branch: turned round into a test for the
    // other lines, it moves the code of this function and costs the word, byte and fixed
    // shapes above it about a tenth more instructions.
    if (digits != 0 && AllSet(classes.Digit, start, digits) && HexLineValue<true>(p + start, digits, value))
        [[likely]] {
    } else if (p[start] == '@') {
      start = NextLine(p, cr);
      continue;
    } else {
      break;
    }
    StoreValueRecord(out + 4 * n++, static_cast<int32_t>(value));
    start = NextLine(p, cr);
  }
  return {start, n};
}

// The digits of "$" numbers, classified at the chunk's first line that needs them.
class ExtraClassesOnce {
 public:
  const ExtraClasses& Of(const unsigned char* p) {
    if (!made_) {
      classes_ = ClassifyExtra(p);
      made_ = true;
    }
    return classes_;
  }

 private:
  ExtraClasses classes_{0, 0};
  bool made_ = false;
};

// What a chunk function makes of one line.
struct LineTake {
  enum Verdict { Value, Skip, Stop } What;
  int32_t Number;  // for a Value
};

// numpour's rarer shapes of a line [start, cr): "@" lines, and "$" numbers behind the spaces and
// the sign. Kept out of line, so that the common line keeps its registers.
[[gnu::noinline]] inline LineTake UnusualDecimalLine(const unsigned char* p, unsigned start, unsigned cr,
                                                     const ChunkClasses& classes, ExtraClassesOnce& extra) {
  if (p[start] == '@') return {LineTake::Skip, 0};
  unsigned at = start + LowOnes(classes.Space >> start);
  const bool negative = p[at] == '-';
  at += negative || p[at] == '+';
  // DecimalLines took the line if it was a plain decimal number, with the same spaces and sign
  // passed over as here: anything but "$" is the plain path's to decide.
  if (at >= cr || p[at] != '$') return {LineTake::Stop, 0};
  ++at;
  const unsigned digits = cr - at;
  uint32_t bits;
  if (at >= cr || !AllSet(extra.Of(p).Hex, at, digits)) return {LineTake::Stop, 0};
  if (digits <= 8)
    bits = HexValue(p + at, digits);
  else if (!LongHexValue(p + at, digits, bits))
    return {LineTake::Stop, 0};
  return {LineTake::Value, static_cast<int32_t>(negative ? 0u - bits : bits)};
}

// numpour's lines of a chunk one by one, from its first: an optional sign and 1 to 10 decimal
// digits in range, and the shapes of UnusualDecimalLine. With `Spaces`, the chunk holds spaces,
// and the leading ones are passed over here rather than out of line.
template <bool Spaces>
inline Taken DecimalLines(const unsigned char* p, const ChunkClasses& classes, ExtraClassesOnce& extra,
                          unsigned char* out) {
  unsigned start = 0;
  size_t n = 0;
  for (uint64_t crs = LineEnds(p, classes); crs != 0; crs &= crs - 1) {
    const auto cr = LowestSet(crs);
    // Leading spaces and signs come in any order: no branch on them. Space has a 0 at the CR.
    const unsigned lead = Spaces ? start + LowestSet(~(classes.Space >> start)) : start;
    const unsigned char first = p[lead];
    const unsigned negative = first == '-';
    const unsigned at = lead + (negative | (first == '+'));
    const unsigned digits = cr - at;
    int32_t value;
    if (at < cr && digits <= 10 && AllSet(classes.Digit, at, digits)) [[likely]] {
      const uint64_t magnitude = Layer::DecimalValue(p + at, digits);
      if (magnitude > 2147483647u + uint64_t{negative}) break;
      value = SignedValue(magnitude, negative);
    } else {
      const LineTake take = UnusualDecimalLine(p, start, cr, classes, extra);
      if (take.What == LineTake::Stop) break;
      if (take.What == LineTake::Skip) {
        start = NextLine(p, cr);
        continue;
      }
      value = take.Number;
    }
    StoreValueRecord(out + 4 * n++, value);
    start = NextLine(p, cr);
  }
  return {start, n};
}

// What PlainDecimals finds: whether the chunk's lines are all plain numbers; then `First` each
// number's first digit, and `MostDigits` the most digits one may have: 4, 8, or 10 (and then it
// may be out of range).
struct PlainDecimalNumbers {
  bool Accepted;
  uint64_t First;
  unsigned MostDigits;
};

// Whether every line up to the chunk's last line end `last` is a plain decimal number: leading
// spaces, an optional sign, 1 to 10 digits and CR or CR LF. Tested on the masks once for the
// chunk, so that its lines need no test of their own.
inline PlainDecimalNumbers PlainDecimals(const ChunkClasses& classes, unsigned last) {
  const uint64_t body = ~uint64_t{0} >> (63 - last);
  const uint64_t starts = LineStarts(classes);
  const uint64_t space = classes.Space;
  // Adding a run's first bit carries through the run and clears it.
  const uint64_t leading = space & ~(space + (space & starts));
  const uint64_t begins = (starts | (leading << 1)) & ~space;
  const uint64_t signs = classes.Sign & begins;
  const DigitRuns runs = DigitRunsOf(classes.Digit);
  const uint64_t stray = ~(classes.Digit | classes.Cr | classes.Lf | leading | signs)  // any other byte
                         | (classes.Lf & ~(classes.Cr << 1))                           // an LF not behind a CR
                         | (begins & classes.Cr)                                       // a line without a number
                         | ((signs << 1) & ~classes.Digit)                             // a sign without digits
                         | (runs.Nine & (runs.Two >> 9));                              // 11 digits or more
  const bool narrow = (runs.Four & (classes.Digit >> 4) & body) == 0;                  // no 5 digits in a row
  const unsigned most = (runs.Nine & body) != 0 ? 10 : narrow && Layer::kNarrowDecimals ? 4 : 8;
  return {(stray & body) == 0, ((begins & classes.Digit) | (signs << 1)) & body, most};
}

// The records of those numbers, `ends` their CRs.
template <unsigned MostDigits, bool Signed, class L = Layer>
inline Taken DecimalNumbers(const unsigned char* p, const ChunkClasses& classes, uint64_t first, uint64_t ends,
                            unsigned char* out) {
  const uint64_t negative = classes.Minus << 1;  // at the first digit
  size_t n = 0;
  unsigned taken = 0;  // the CR of the last line taken
  uint64_t crs = ends;
  if constexpr (MostDigits == 4 && !Signed && L::kNarrowFours) {
    // Four small numbers at a time, while four lines are left.
    for (;;) {
      const uint64_t second = crs & (crs - 1), third = second & (second - 1);
      if ((third & (third - 1)) == 0) break;
      uint32_t digits[4];
      for (uint32_t& d : digits) {
        const unsigned at = LowestSet(first);
        taken = LowestSet(crs);
        first &= first - 1;
        crs &= crs - 1;
        d = NarrowDigits(p + at, taken - at);
      }
      L::NarrowFour(digits, out + 4 * n);
      n += 4;
    }
  }
  for (; crs != 0; crs &= crs - 1, first &= first - 1) {
    const unsigned at = LowestSet(first);
    const unsigned cr = LowestSet(crs);
    uint64_t magnitude;
    const uint64_t minus = Signed ? (negative >> at) & 1 : 0;
    if constexpr (MostDigits == 10) {
      magnitude = Layer::DecimalValue(p + at, cr - at);
      if (magnitude > 2147483647u + minus) break;  // the plain path tells
    } else if constexpr (MostDigits == 8) {
      magnitude = Layer::ShortDecimalValue(p + at, cr - at);
    } else {
      magnitude = NarrowValue(NarrowDigits(p + at, cr - at));
    }
    StoreValueRecord(out + 4 * n++, SignedValue(magnitude, minus));
    taken = cr;
  }
  return {n == 0 ? 0 : NextLine(p, taken), n};
}

// The kernel for the most digits a line of the accepted chunk has.
template <bool Signed>
[[gnu::always_inline]] inline Taken DecimalNumbersOf(const unsigned char* p, const ChunkClasses& classes,
                                                     const PlainDecimalNumbers& numbers, uint64_t ends,
                                                     unsigned char* out) {
  if (numbers.MostDigits == 4) return DecimalNumbers<4, Signed>(p, classes, numbers.First, ends, out);
  return numbers.MostDigits == 8 ? DecimalNumbers<8, Signed>(p, classes, numbers.First, ends, out)
                                 : DecimalNumbers<10, Signed>(p, classes, numbers.First, ends, out);
}

// numpour: plain decimal numbers, "$" numbers and "@" lines.
[[gnu::always_inline]] inline Taken DecimalChunk(const unsigned char* p, unsigned char* out) {
  const ChunkClasses classes = Classify<false>(p);
  ExtraClassesOnce extra;
  // Decimal tables are seldom of one width, and trying the shape on every chunk costs their
  // lines a tenth: only "$" runs (memory images written for numpour) take the fixed path.
  if (p[0] == '$') {
    const ExtraClasses& dollars = extra.Of(p);
    const FixedShape* s = FixedShapeOf(p, classes, dollars.Hex, 1, 9);
    if (s != nullptr && (dollars.Dollar & s->Body) == s->Crs >> s->Width) return HexRun<1>(p, *s, out);
  }
  const uint64_t ends = classes.Cr;  // a byte 26 in front of the last CR is a stray byte
  const PlainDecimalNumbers numbers = ends != 0 ? PlainDecimals(classes, HighestSet(ends)) : PlainDecimalNumbers{};
  if (numbers.Accepted) [[likely]] {
    // Tables of small numbers without signs are common, and their lines the shortest.
    return classes.Sign == 0 ? DecimalNumbersOf<false>(p, classes, numbers, ends, out)
                             : DecimalNumbersOf<true>(p, classes, numbers, ends, out);
  }
  return classes.Space == 0 ? DecimalLines<false>(p, classes, extra, out) : DecimalLines<true>(p, classes, extra, out);
}

// Chunk after chunk from p, while `look` bytes hold a chunk's look, the record space has a
// chunk's record room and the chunks take lines. One loop over the chunks keeps the count and
// the position in registers, without a call a chunk.
template <ChunkFn Chunk>
[[gnu::always_inline]] inline Taken Chunks(const unsigned char* p, size_t look, RecordSpace records) {
  size_t taken = 0, fill = records.Fill;
  while (look - taken >= kChunkLook && records.Size - fill >= kChunkRecordRoom) {
    const Taken t = Chunk(p + taken, records.Block + fill);
    if (t.Bytes == 0) break;
    taken += t.Bytes;
    fill += kValueRecordSize * t.Records;
    records.Published->store(fill, std::memory_order_release);
  }
  return {taken, (fill - records.Fill) / kValueRecordSize};
}

inline Taken HexChunks(const unsigned char* p, size_t look, RecordSpace records) {
  return Chunks<HexChunk>(p, look, records);
}

inline Taken DecimalChunks(const unsigned char* p, size_t look, RecordSpace records) {
  return Chunks<DecimalChunk>(p, look, records);
}

// This build's functions, for its row in the table of builds (builds.h).
inline constexpr ChunkFunctions kChunkFunctions{HexChunks, DecimalChunks};

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
