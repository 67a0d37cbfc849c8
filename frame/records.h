#pragma once
// The output file's records, gathered in a block and handed to the host in large writes.
// Whatever way the process ends, the file then holds exactly the records put before, whole and
// in order: the block is handed over before any message, report or interrupted end, and a
// failed write is cut back to whole records.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host.h"

inline constexpr size_t kRecordBlockSize = size_t{1} << 19;  // a multiple of 4; large writes cost the file system less

extern unsigned char RecordBlock[kRecordBlockSize];
// Bytes of whole records waiting in the block; the interruption's handler (a signal handler,
// or on Windows another thread) reads it.
extern std::atomic<size_t> RecordFill;

// Starts gathering records for `file`, which is empty.
void StartRecords(HostFile file);

// Hands over the waiting records; a failure ends the process with the run-time failure report.
void HandOverRecords();

// Hands over the waiting records, reporting nothing; for the ends of the process. Safe in a
// signal handler.
void HandOverRecordsQuietly();

// No more records: the file is about to be closed.
void StopRecords();

// Stores one 4-byte record, least significant byte first, at `fill` (the current RecordFill,
// which a loop may keep in a register) and publishes it; returns the new fill.
inline size_t PutRecordAt(size_t fill, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(RecordBlock + fill, &bits, 4);
  } else {
    for (size_t i = 0; i < 4; ++i) RecordBlock[fill + i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  // The interruption's handler counts a record only once all its bytes are stored.
  fill += 4;
  RecordFill.store(fill, std::memory_order_release);
  if (fill == kRecordBlockSize) [[unlikely]] {
    HandOverRecords();
    return 0;
  }
  return fill;
}

inline void PutRecord(int32_t value) { PutRecordAt(RecordFill.load(std::memory_order_relaxed), value); }
