#pragma once
// The output file's records, gathered in a block and handed to the host in large writes.
// Whatever way the process ends, the file then holds exactly the records put before, whole and
// in order: the block is handed over before any message, report or interrupted end, and a
// failed write is cut back to whole records.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/host.h"

inline constexpr size_t kRecordBlockSize = size_t{1} << 17;  // a multiple of 4

extern unsigned char RecordBlock[kRecordBlockSize];
// Bytes of whole records waiting in the block; the interruption's handler reads it.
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

// One 4-byte record, least significant byte first.
inline void PutRecord(int32_t value) {
  const size_t fill = RecordFill.load(std::memory_order_relaxed);
  const auto bits = static_cast<uint32_t>(value);
  RecordBlock[fill] = static_cast<unsigned char>(bits);
  RecordBlock[fill + 1] = static_cast<unsigned char>(bits >> 8);
  RecordBlock[fill + 2] = static_cast<unsigned char>(bits >> 16);
  RecordBlock[fill + 3] = static_cast<unsigned char>(bits >> 24);
  std::atomic_signal_fence(std::memory_order_release);
  RecordFill.store(fill + 4, std::memory_order_relaxed);
  if (fill + 4 == kRecordBlockSize) [[unlikely]]
    HandOverRecords();
}
