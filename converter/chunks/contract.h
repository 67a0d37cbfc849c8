#pragma once
// The bounds a chunk function works within, stated once for the conversion loop that calls it,
// the record block it stores into and the kernels themselves.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/value_record.h"

namespace fast_line {

// A chunk is 64 bytes from a line's start: each class of its bytes is one 64-bit mask, bit i
// for byte i.
inline constexpr size_t kChunk = 64;
static_assert(kChunk == 64, "the masks hold one bit a byte");

// A line is the chunk's when its CR lies in the first kChunk bytes; the LF of a CR LF may then
// stand at kChunk.
inline constexpr size_t kLastLf = kChunk;

// A value is read from its line's start with one load of at most kLineLoad bytes.
inline constexpr size_t kLineLoad = 16;

// The bytes at the chunk's start that must be readable (the look): the chunk, its last LF and
// the value loads of its lines. A run of equal lines reads four lines at a time, so the last
// group may read lines past the chunk's last whole line; shapes.h checks each run against it.
inline constexpr size_t kChunkLook = kChunk + 32;
static_assert(kChunk - 1 + kLineLoad <= kChunkLook, "a value load from a line's start in the chunk");

// At most one line for every two bytes (a digit and a CR).
inline constexpr size_t kMaxChunkLines = kChunk / 2;

// Records are stored one at a time or four at a time; a group of four may write past the last
// record, up to the group's end. That is overwritten by the next chunk or never handed over.
inline constexpr size_t kStoreGroup = 4;

// The furthest byte a chunk that stores `records` records may write, from its first record.
inline constexpr size_t FurthestStore(size_t records) {
  return kValueRecordSize * kStoreGroup * ((records + kStoreGroup - 1) / kStoreGroup);
}

// The record room a chunk needs, which the loop leaves before it calls one.
inline constexpr size_t kChunkRecordRoom = FurthestStore(kMaxChunkLines);
static_assert(kChunkRecordRoom >= kValueRecordSize * kMaxChunkLines);

// What a chunk, or a run of chunks, took: bytes with their line ends, and the records stored
// (an "@" line is taken without one).
struct Taken {
  size_t Bytes;
  size_t Records;
};

// The record block as a run of chunks gets it: Size bytes at Block, the first Fill of them
// records already. The run stores behind them, and publishes the fill in Published after each
// chunk, for the interruption's handler.
struct RecordSpace {
  unsigned char* Block;
  size_t Size;
  size_t Fill;
  std::atomic<size_t>* Published;
};

// A chunk function: the lines of its shapes at the start of the chunk at p, their records at out.
using ChunkFn = Taken (*)(const unsigned char* p, unsigned char* out);
// A run of chunk functions: chunk after chunk while `look` bytes and the record space last.
using ChunksFn = Taken (*)(const unsigned char* p, size_t look, RecordSpace records);

// What one build of the fast path gives: each program's run of chunk functions. (A program
// links its runs only: the chunk functions stay inline in them.)
struct ChunkFunctions {
  ChunksFn HexChunks;
  ChunksFn DecimalChunks;
};

}  // namespace fast_line
