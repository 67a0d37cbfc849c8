// Built with -mavx2 -mbmi; called only after WideChunksUsable().
#define FAST_LINE_ISA avx2
#include "converter/fast_line.h"

#include "converter/fast_line_avx2.h"

// Gives the AVX2 build of the chunk functions ordinary names that code built without those flags
// can link to. Each forwards its arguments unchanged to namespace fast_line::avx2, chosen by
// defining FAST_LINE_ISA before the include.
size_t HexChunkAvx2(const unsigned char* p, unsigned char* out, size_t& lines) {
  return fast_line::avx2::HexChunk(p, out, lines);
}

size_t DecimalChunkAvx2(const unsigned char* p, unsigned char* out, size_t& lines) {
  return fast_line::avx2::DecimalChunk(p, out, lines);
}

size_t HexChunksAvx2(const unsigned char* p, size_t look, unsigned char* out, size_t room, std::atomic<size_t>& fill,
                     size_t base, size_t& lines) {
  return fast_line::avx2::HexChunks(p, look, out, room, fill, base, lines);
}

size_t DecimalChunksAvx2(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                         std::atomic<size_t>& fill, size_t base, size_t& lines) {
  // The fill and lines references pass straight through, so the inner function works on the
  // caller's own atomic and count, not copies.
  return fast_line::avx2::DecimalChunks(p, look, out, room, fill, base, lines);
}
