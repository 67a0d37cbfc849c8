#include "converter/conversion_loop.h"

#include "converter/number_syntax.h"

void ConvertLines(InputBlock& in, fast_line::ChunksFn fastChunks, LineRun& run) {
  for (;;) {
    SettleLineEnd(in);  // a chunk starts a line
    {
      const unsigned char* const buffer = in.Buffer;
      const size_t end = in.End;
      size_t position = in.Position;
      uint64_t count = run.Count;
      while (end - position >= fast_line::kChunkLook) {
        // Where a chunk's room is not left, the plain path fills the block to its very end:
        // a block goes out full whichever path filled it.
        const size_t fill = run.Fill->load(std::memory_order_relaxed);
        if (run.Size - fill < fast_line::kChunkRecordRoom) [[unlikely]] break;
        // The run publishes the fill it leaves.
        const fast_line::Taken taken = fastChunks(buffer + position, end - position, {run.Block, run.Size, fill, run.Fill});
        if (taken.Bytes == 0) break;
        position += taken.Bytes;
        count += taken.Records;
      }
      in.Position = position;
      run.Count = count;
    }
    // One line the fast run did not take; the source is read only when no whole line is held.
    if (AtEnd(in)) return;
    const LineView line = ReadLine(in);
    if (line.Length != 0 && line.Text[0] == '@') continue;
    ++run.Count;
    int32_t value;
    if (!ParseLine(*run.Variant, line, value)) [[unlikely]] {
      run.Stopped = true;
      return;
    }
    PutRecord(run, value);
  }
}
