#pragma once
// Runs of equal lines, the usual shape of memory images and tables: lines of one shape stand at
// fixed offsets, so none waits on the one before. The chunk's first line tells the shape, and
// the masks tell whether the whole chunk keeps it.

#include <cstddef>
#include <cstdint>

#include "converter/chunks/classes.h"
#include "converter/chunks/contract.h"
#include "converter/chunks/layer.h"

namespace fast_line {
inline namespace FAST_LINE_ISA {

// A lead of 0 or 1 bytes ("$"), digits up to `Width` bytes in all, and the line end, CR or CR LF.
struct FixedShape {
  uint64_t Crs;     // where the CRs must be in [0, Lines * Length)
  uint64_t Lfs;     // where the LFs must be
  uint64_t Digits;  // where the digits must be
  uint64_t Body;    // [0, Lines * Length)
  uint8_t Lines;    // as many whole lines as fit the chunk
  uint8_t Length;   // of a line, with its line end
  uint8_t Width;    // of a line, without its line end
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
        s.Width = static_cast<uint8_t>(width);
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

// Every run reads and stores four lines at a time: the last group stays in the chunk's look
// (8 bytes from each line's first digit) and in the record room.
static_assert([] {
  for (unsigned lead = 0; lead < 2; ++lead) {
    for (const auto& shapes : kFixedShapes.Shape[lead]) {
      for (const FixedShape& s : shapes) {
        const size_t groups = (size_t{s.Lines} + kStoreGroup - 1) / kStoreGroup;
        if (s.Lines != 0 && ((kStoreGroup * groups - 1) * s.Length + lead + 8 > kChunkLook ||
                             FurthestStore(s.Lines) > kChunkRecordRoom))
          return false;
      }
    }
  }
  return true;
}());

// The memory image's words: six lines of 8 hexadecimal digits and CR LF, bytes 0 to 59 of the
// chunk; a case of the fixed shapes found without looking the shape up.
inline constexpr const FixedShape& kWordShape = kFixedShapes.Shape[0][1][8];

inline bool IsWordChunk(const ChunkClasses& classes) {
  constexpr const FixedShape& s = kWordShape;
  return (classes.Cr & s.Body) == s.Crs && (classes.Lf & s.Body) == s.Lfs && (classes.Digit & s.Digits) == s.Digits;
}

// Whether the chunk classified as `classes` is sixteen lines of 2 hexadecimal digits and CR LF, for
// Layer::ByteLines.
inline bool IsByteChunk(const ChunkClasses& classes) {
  constexpr uint64_t crs = 0x4444444444444444;  // byte 2 of every 4
  constexpr uint64_t digits = 0x3333333333333333;
  return classes.Cr == crs && classes.Lf == crs << 1 && (classes.Digit & digits) == digits;
}

// The shape of the chunk's first line that the whole chunk keeps, or none. `digits` is the mask
// of the shape's digits, `lead` whether its lines begin with one byte of their own ("$"), and
// `most` the widest line the caller converts without a range test.
inline const FixedShape* FixedShapeOf(const unsigned char* p, const ChunkClasses& classes, uint64_t digits,
                                      unsigned lead, unsigned most) {
  const unsigned width = LowestSet(classes.Cr | (uint64_t{1} << 63));
  // One unsigned test for both ends: a width of `lead` or less wraps round to a large number.
  if (width - lead - 1 >= most - lead) return nullptr;
  const bool crlf = p[width + 1] == '\n';
  const FixedShape& s = kFixedShapes.Shape[lead][crlf][width];
  const bool kept = (classes.Cr & s.Body) == s.Crs && (classes.Lf & s.Body) == s.Lfs && (digits & s.Digits) == s.Digits;
  // An LF right behind the last CR would belong to that line's end.
  return kept && (crlf || p[size_t{s.Lines} * s.Length] != '\n') ? &s : nullptr;
}

// The records of a run of lines of the shape `s`, whose digits are hexadecimal and stand `Lead`
// bytes into each line.
template <unsigned Lead>
inline Taken HexRun(const unsigned char* p, const FixedShape& s, unsigned char* out) {
  // Held in registers: the stores below could alias the table.
  const size_t count = s.Lines, length = s.Length;
  const unsigned digits = s.Width - Lead;
  const unsigned char* line = p + Lead;
  for (size_t i = 0; i < count; i += kStoreGroup, line += kStoreGroup * length)
    Layer::HexFour(line, length, digits, out + kValueRecordSize * i);
  return {count * length, count};
}

}  // namespace FAST_LINE_ISA
}  // namespace fast_line
