#pragma once
// The per-line loop of the pass: the fast path for the common line shapes, the plain path for
// every other line, and for the last lines held when fewer bytes than a chunk's look are left.

#include <cstddef>
#include <cstdint>

#include "converter/conversion.h"
#include "converter/fast_line.h"
#include "converter/line_reader.h"
#include "frame/records.h"

// A chunk function of fast_line.h.
using FastChunkFn = size_t (*)(const unsigned char* p, unsigned char* out, size_t& lines);
using LineValueFn = int32_t (*)(const LineView&);

template <FastChunkFn FastChunk, LineValueFn Value>
void ConvertLines(InputBlock& in) {
  for (;;) {
    SettleLineEnd(in);  // a chunk starts a line
    {
      // The fast run keeps its state in registers: stores into the record block could alias
      // anything the block or the counters hold.
      const unsigned char* const buffer = in.Buffer;
      const size_t end = in.End;
      size_t position = in.Position;
      uint64_t count = DataLineCount;
      size_t fill = RecordFill.load(std::memory_order_relaxed);
      while (end - position >= fast_line::kChunkLook) {
        if (kRecordBlockSize - fill < 4 * fast_line::kMaxChunkLines) [[unlikely]] {
          HandOverRecords();
          fill = 0;
        }
        size_t lines;
        const size_t taken = FastChunk(buffer + position, RecordBlock + fill, lines);
        if (taken == 0) break;
        position += taken;
        count += lines;
        fill += 4 * lines;
        // The interruption's handler counts the records only once all their bytes are stored.
        RecordFill.store(fill, std::memory_order_release);
      }
      in.Position = position;
      DataLineCount = count;
    }
    // One line the fast run did not take; the source is read only when no whole line is held.
    if (AtEnd(in)) return;
    const LineView line = ReadLine(in);
    if (line.Length != 0 && line.Text[0] == '@') continue;
    ++DataLineCount;
    PutRecord(Value(line));
  }
}
