// Built with -mavx2 -mbmi; called only after WideChunksUsable().
#define FAST_LINE_ISA avx2
#include "converter/chunks/chunks.h"

#include "converter/chunks/chunks_avx2.h"

using fast_line::RecordSpace;
using fast_line::Taken;

// Nothing here checks bounds: p needs kChunkLook readable bytes and out needs kChunkRecordRoom
// writable ones.
Taken HexChunkAvx2(const unsigned char* p, unsigned char* out) { return fast_line::avx2::HexChunk(p, out); }

Taken DecimalChunkAvx2(const unsigned char* p, unsigned char* out) { return fast_line::avx2::DecimalChunk(p, out); }

// The loop inside checks look and record room before each chunk, and publishes the new fill after
// each one that takes lines.
Taken HexChunksAvx2(const unsigned char* p, size_t look, RecordSpace records) {
  return fast_line::avx2::HexChunks(p, look, records);
}

Taken DecimalChunksAvx2(const unsigned char* p, size_t look, RecordSpace records) {
  return fast_line::avx2::DecimalChunks(p, look, records);
}
