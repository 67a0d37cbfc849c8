#pragma once
// The per-line loop of the pass: the fast path for the common line shape, the plain path for
// every other line.

#include <cstddef>
#include <cstdint>

#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "frame/records.h"

using FastLineFn = size_t (*)(const unsigned char*, int32_t&);
using LineValueFn = int32_t (*)(const LineView&);

template <FastLineFn FastLine, LineValueFn Value>
void ConvertLines(InputBlock& in) {
  for (;;) {
    KeepWindow(in);
    if (in.End - in.Position >= 16) [[likely]] {
      int32_t value;
      if (const size_t taken = FastLine(in.Buffer + in.Position, value)) [[likely]] {
        in.Position += taken;
        ++DataLineCount;
        PutRecord(value);
        continue;
      }
    }
    if (AtEnd(in)) return;
    const LineView line = ReadLine(in);
    if (line.Length != 0 && line.Text[0] == '@') continue;
    ++DataLineCount;
    PutRecord(Value(line));
  }
}
