#pragma once
// The per-line loop of the pass: the fast path for the common line shapes, the plain path for
// every other line, and for the last lines held when fewer bytes than a chunk's look are left.
// It keeps no state of its own: its records, its count and its stop are its caller's (LineRun),
// so that the single pass and each worker of the threaded pass run the same loop.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "converter/chunks/contract.h"
#include "converter/line_reader.h"
#include "converter/variant.h"
#include "frame/value_record.h"

struct LineRun {
  const ConverterVariant* Variant;
  unsigned char* Block;  // the records, Fill bytes of them waiting
  size_t Size;           // a multiple of the record size, a chunk's record room at least
  std::atomic<size_t>* Fill;
  // Empties a full block (Fill becomes 0); null where the block has room for every line.
  void (*HandOver)();
  uint64_t Count = 0;    // the data lines met
  bool Stopped = false;  // the line numbered Count is not a number
};

// Stores one record behind the waiting ones; a full block is handed over first, so that it
// always goes out exactly full.
inline void PutRecord(LineRun& run, int32_t value) {
  size_t fill = run.Fill->load(std::memory_order_relaxed);
  if (fill == run.Size) [[unlikely]] {
    run.HandOver();
    fill = run.Fill->load(std::memory_order_relaxed);
  }
  StoreValueRecord(run.Block + fill, value);
  // The interruption's handler counts a record only once all its bytes are stored.
  run.Fill->store(fill + kValueRecordSize, std::memory_order_release);
}

// Converts the lines of `in` until its end or the first line that is not a number (then
// run.Stopped). `fastChunks`: the run of chunk functions of one build (builds.h).
void ConvertLines(InputBlock& in, fast_line::ChunksFn fastChunks, LineRun& run);
