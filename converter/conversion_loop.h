#pragma once
// The per-line loop of the pass: the fast path for the common line shapes, the plain path for
// every other line, and for the last lines held when fewer bytes than a chunk's look are left.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "converter/chunks/contract.h"
#include "converter/line_reader.h"
#include "converter/program_state.h"
#include "frame/records.h"

// A full block is handed over before a chunk run: it must hold one chunk's records at least.
static_assert(kRecordBlockSize >= fast_line::kChunkRecordRoom);

using LineValueFn = int32_t (*)(const LineView&);

// `fastChunks`: the run of chunk functions of one build (builds.h), called once a run of chunks.
template <LineValueFn Value>
void ConvertLines(InputBlock& in, fast_line::ChunksFn fastChunks) {
  for (;;) {
    SettleLineEnd(in);  // a chunk starts a line
    {
      const unsigned char* const buffer = in.Buffer;
      const size_t end = in.End;
      size_t position = in.Position;
      while (end - position >= fast_line::kChunkLook) {
        // The run publishes the fill it leaves; a block without a chunk's room is handed over
        // here, as the run stops short of it.
        const size_t fill = RecordFill.load(std::memory_order_relaxed);
        if (kRecordBlockSize - fill < fast_line::kChunkRecordRoom) [[unlikely]] {
          HandOverRecords();
          continue;
        }
        const fast_line::Taken taken =
            fastChunks(buffer + position, end - position, {RecordBlock, kRecordBlockSize, fill, &RecordFill});
        if (taken.Bytes == 0) break;
        position += taken.Bytes;
        DataLineCount += taken.Records;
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
