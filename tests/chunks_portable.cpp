// Compiles the chunk kernels into fast_line::portable and forwards to them from global functions.
// Both macros must precede chunks.h, since FAST_LINE_ISA names that namespace.
#define FAST_LINE_ISA portable
#define FAST_LINE_PORTABLE
#include "converter/chunks/chunks.h"

#include "chunks_portable.h"

using fast_line::RecordSpace;
using fast_line::Taken;

Taken HexChunkPortable(const unsigned char* p, unsigned char* out) { return fast_line::portable::HexChunk(p, out); }

Taken DecimalChunkPortable(const unsigned char* p, unsigned char* out) {
  return fast_line::portable::DecimalChunk(p, out);
}

// Unlike the single-chunk calls, the output room comes as a RecordSpace, not a bare pointer.
Taken HexChunksPortable(const unsigned char* p, size_t look, RecordSpace records) {
  return fast_line::portable::HexChunks(p, look, records);
}

Taken DecimalChunksPortable(const unsigned char* p, size_t look, RecordSpace records) {
  return fast_line::portable::DecimalChunks(p, look, records);
}
