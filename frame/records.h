#pragma once
// The output file's records, gathered in a block and handed to the host in large writes: when
// the block is full, before every read of the input that can wait (so that nothing is held back
// while the input pauses), and at every end of the process. Whatever way the process ends, the file then
// holds exactly the records put before, whole and in order; a failed write is cut back to
// whole records.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/host.h"
#include "frame/value_record.h"

// A test build makes the block small, so that its edge is met often.
#ifndef POUR_RECORD_BLOCK_SIZE
#define POUR_RECORD_BLOCK_SIZE (size_t{1} << 19)  // large writes cost the file system less
#endif
inline constexpr size_t kRecordBlockSize = POUR_RECORD_BLOCK_SIZE;
static_assert(kRecordBlockSize % kValueRecordSize == 0);  // the chunk runs' room: conversion_loop.h

extern unsigned char RecordBlock[kRecordBlockSize];
// Bytes of whole records waiting in the block; the interruption's handler (a signal handler,
// or on Windows another thread) reads it.
extern std::atomic<size_t> RecordFill;

// Starts gathering records for `file`, which is empty.
void StartRecords(HostFile file);

// Hands over the waiting records; a failure ends the process with the run-time failure report.
void HandOverRecords();

// Hands over the waiting records, reporting nothing; for the end after a failure.
void HandOverRecordsQuietly();

// What the interrupted end needs of the records; safe to take in the interruption's handler.
struct RecordsState {
  HostFile File;    // kNoFile: none is open, or its write failed and it takes no more
  uint64_t InFile;  // bytes the main flow knows the file holds, whole records only
  size_t Waiting;   // bytes of whole records waiting at the start of RecordBlock
};
RecordsState RecordsNow();

// No more records: the waiting ones are handed over and the file is closed, both checked, so
// that a store failure that shows only at the close (a network file system) is reported.
void CloseRecords();

// Stores whole records behind the waiting ones, as one record after another would be stored:
// a full block is handed over only when a record comes that it cannot hold.
void PutRecords(const unsigned char* records, size_t bytes);
