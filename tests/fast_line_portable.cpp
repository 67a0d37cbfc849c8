// Forwards plain functions to the chunk code in fast_line::portable, so that tests can call it by
// ordinary names. Both macros stand before the include because the header can only see what is
// defined ahead of it.
#define FAST_LINE_ISA portable
#define FAST_LINE_PORTABLE
#include "converter/fast_line.h"

#include "fast_line_portable.h"

size_t HexChunkPortable(const unsigned char* p, unsigned char* out, size_t& lines) {
  return fast_line::portable::HexChunk(p, out, lines);
}

size_t DecimalChunkPortable(const unsigned char* p, unsigned char* out, size_t& lines) {
  return fast_line::portable::DecimalChunk(p, out, lines);
}

// `fill` and `lines` go through by reference, so what the chunk loop stores reaches the caller's
// own variables.
size_t HexChunksPortable(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                         std::atomic<size_t>& fill, size_t base, size_t& lines) {
  return fast_line::portable::HexChunks(p, look, out, room, fill, base, lines);
}

size_t DecimalChunksPortable(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                             std::atomic<size_t>& fill, size_t base, size_t& lines) {
  return fast_line::portable::DecimalChunks(p, look, out, room, fill, base, lines);
}
