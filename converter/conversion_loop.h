#pragma once
// The per-line loop of the pass: the fast path for the common line shapes, the plain path for
// every other line, and for the last lines held when fewer bytes than a chunk's look are left.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "converter/chunks/chunks.h"
#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "frame/records.h"

// A full block is handed over before a chunk run: it must hold one chunk's records at least.
static_assert(kRecordBlockSize >= fast_line::kChunkRecordRoom);

// A run of chunk functions (fast_line::Chunks).
using FastChunksFn = fast_line::Taken (*)(const unsigned char* p, size_t look, fast_line::RecordSpace records);
using LineValueFn = int32_t (*)(const LineView&);

template <FastChunksFn FastChunks, LineValueFn Value>
void ConvertLines(InputBlock& in) {
  for (;;) {
    SettleLineEnd(in);  // a chunk starts a line
    {
      const unsigned char* const buffer = in.Buffer;
      const size_t end = in.End;
      size_t position = in.Position;
      size_t fill = RecordFill.load(std::memory_order_relaxed);
      while (end - position >= fast_line::kChunkLook) {
        if (kRecordBlockSize - fill < fast_line::kChunkRecordRoom) [[unlikely]] {
          HandOverRecords();
          fill = 0;
        }
        const fast_line::Taken taken =
            FastChunks(buffer + position, end - position, {RecordBlock, kRecordBlockSize, fill, &RecordFill});
        if (taken.Bytes == 0) break;
        position += taken.Bytes;
        DataLineCount += taken.Records;
        fill += kValueRecordSize * taken.Records;
      }
      in.Position = position;
    }
    // One line the fast run did not take; the source is read only when no whole line is held.
    if (AtEnd(in)) return;
    const LineView line = ReadLine(in);
    if (line.Length != 0 && line.Text[0] == '@') continue;
    ++DataLineCount;
    PutRecord(Value(line));
  }
}
