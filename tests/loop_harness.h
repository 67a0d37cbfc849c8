#pragma once
// The per-line loop of the pass on bytes held in memory, its records handed over into a scratch
// file as the programs hand theirs over: the same records, count and bad line for every chunk
// set, read size and block edge.

#include <cstdint>
#include <string>
#include <vector>

#include "converter/chunks/contract.h"
#include "converter/variant.h"

struct LoopOutcome {
  std::string records;  // the file's bytes, whole records
  uint64_t lines;       // DataLineCount at the end, or at the bad line
  bool bad;             // stopped at a line that is not a number
  std::vector<size_t> reads;  // the room each read of the source was given, in order
  // The outcome a user sees; the reads are compared where they must be the same.
  bool operator==(const LoopOutcome& other) const {
    return records == other.records && lines == other.lines && bad == other.bad;
  }
};

// One way of running the loop: the plain path alone, or with one build of the chunk functions.
struct LoopKind {
  const char* name;
  bool fast;  // false: the plain path alone
  const ConverterVariant* variant;
  fast_line::ChunksFn chunks;
  LoopOutcome run(const std::string& bytes, size_t readSize, size_t capacity) const;
  // The same bytes through the threaded pass: `workers` threads, each read at most `readSize`
  // bytes into blocks of `capacity`.
  LoopOutcome runSpans(const std::string& bytes, size_t readSize, size_t capacity, unsigned workers) const;
};

// The loops of `variant` this processor can run: the plain path first.
std::vector<LoopKind> Loops(const ConverterVariant& variant);

// `bytes` as the plain path alone converts them, read whole.
LoopOutcome PlainOutcome(const ConverterVariant& variant, const std::string& bytes);
