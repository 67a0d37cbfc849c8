#pragma once
// The pass over a large regular file on several threads, with the single pass's outcome: the
// same records in the same block writes, the same count, the same stop (threaded_pass.cpp).

#include <cstddef>
#include <cstdint>

#include "converter/chunks/contract.h"
#include "converter/line_reader.h"
#include "converter/variant.h"

// Where the threaded pass reads (line_reader.h).
using SpanReadFn = SourceReadFn;
// Takes the records of the lines in order, on the caller's thread; whole records.
using SpanRecordsFn = void (*)(void* context, const unsigned char* records, size_t bytes);
// Readies the records' taking, on the caller's thread, once the threads are reading.
using SpanReadyFn = void (*)(void* context);

struct ThreadedPassSetup {
  const ConverterVariant* Variant;
  fast_line::ChunksFn Chunks;
  unsigned Workers;  // 2 or more
  SpanReadFn Read;
  void* ReadContext;
  SpanRecordsFn Records;
  SpanReadyFn Ready;  // before the first Records, with the same context
  void* RecordsContext;
  size_t ReadCapacity;  // the single pass's input block with its line's look
};

enum class SpanEnd { Input, BadLine, ReadFailed };

struct SpanOutcome {
  SpanEnd End;
  uint64_t Lines;  // the data lines met, the bad one included
  int ReadCode;    // SpanEnd::ReadFailed: the read's failure code
};

// Whether this build has the pass: a host without threads (DOS) builds threaded_pass_absent.cpp,
// whose pass is never chosen.
bool ThreadedPassBuilt();

// The workers for a large regular file: POUR_WORKERS or the usable processors (WorkersWanted),
// as many as the host's memory limit holds (WorkersInRoom); under 2 means one thread. With one
// usable processor, 1.
unsigned ThreadedPassWorkers(size_t readCapacity);

// Converts the whole input; every record of the lines before the end has gone to Records by
// then, and the threads are joined. False, with nothing read and Ready not called, when the
// threads cannot be had.
bool ConvertSpans(const ThreadedPassSetup& setup, SpanOutcome& outcome);

// Below this input size the threads' start costs more than they save (bench/run.py).
inline constexpr uint64_t kThreadedPassThreshold = uint64_t{8} << 20;

// The environment variable that sets the worker count, for both programs.
inline constexpr const char* kWorkersVariable = "POUR_WORKERS";

// The worker count the environment asks for: POUR_WORKERS as a decimal number from 1 to
// kMostWorkers; anything else (unset, empty, 0, not a number, more) gives `usable` capped at
// kDefaultWorkerCap.
inline constexpr unsigned kMostWorkers = 64;
inline constexpr unsigned kDefaultWorkerCap = 8;
unsigned WorkersWanted(const char* setting, unsigned usable);

// The memory one worker takes: its block, its two slots' records and its thread's stack as far
// as it is used. The pass adds one block for the caller's thread.
size_t WorkerBytes(size_t readCapacity);

// At most `workers`, as many as a memory limit that leaves `room` bytes takes with as much again
// to spare; under 2 means one thread.
unsigned WorkersInRoom(unsigned workers, uint64_t room, size_t workerBytes);
