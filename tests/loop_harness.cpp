#include "loop_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "converter/chunks/builds.h"
#include "converter/conversion.h"
#include "converter/conversion_loop.h"
#include "converter/threaded_pass.h"
#include "frame/records.h"
#include "guarded_memory.h"

namespace {

// The harness serves the fuzzer too, which has no test framework: a broken set-up stops it.
void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "loop harness: %s failed\n", what);
  std::abort();
}

struct Source {
  const std::string* bytes;
  size_t offset;
  size_t readSize;
  std::vector<size_t> reads;
};

size_t ReadPieces(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<Source*>(context);
  // As the pass does before each read of its input.
  Require(RecordFill.load() <= kRecordBlockSize, "the fill before a read");
  HandOverRecords();
  s.reads.push_back(capacity);
  const size_t n = std::min({capacity, s.bytes->size() - s.offset, s.readSize});
  std::memcpy(buffer, s.bytes->data() + s.offset, n);
  s.offset += n;
  return n;
}

// One file for every run, written through the host layer as the programs' own output is.
struct Scratch {
  std::string name = (std::filesystem::temp_directory_path() /
                      ("pour-loop-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                         .string();
  HostFile file = kNoFile;
  HostFile reader = kNoFile;  // kept open: closing a file just emptied can cost a flush
  Scratch() {
    Require(HostCreate(name, file) == 0, "creating the scratch file");
    Require(HostOpenRead(name, reader) == 0, "opening the scratch file");
  }
  ~Scratch() {
    (void)HostClose(reader, HostOp::Read);
    (void)HostClose(file, HostOp::Write);
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
  }
};

Scratch& ScratchFile() {
  static Scratch scratch;
  return scratch;
}

std::string ReadBack() {
  const HostFile reader = ScratchFile().reader;
  std::string bytes;
  char block[4096];
  for (size_t got; HostRead(reader, block, sizeof block, got) == 0 && got != 0;) bytes.append(block, got);
  Require(HostSkipBack(reader, bytes.size()) == 0, "rewinding the scratch file");  // the next run reads from the start
  return bytes;
}

// The run of the build under test, and the run that takes nothing, for the plain path alone.
fast_line::ChunksFn GuardedRun = nullptr;
fast_line::Taken NoChunks(const unsigned char*, size_t, fast_line::RecordSpace) { return {0, 0}; }

// The chunk run GuardedRun held to the bounds the loop promises it and it promises the loop: it is
// given at least a chunk's look and a chunk's record room, reads nothing past its look, stores
// nothing past its room, and publishes exactly the records it reports. The look and the room
// are copies that end at a guard page; the records then go into the record block at its fill.
fast_line::Taken Guarded(const unsigned char* p, size_t look, fast_line::RecordSpace records) {
  const size_t fill = records.Fill;
  const size_t room = records.Size - fill;
  Require(look >= fast_line::kChunkLook, "a chunk's look before the run");
  Require(records.Size >= fill && room >= fast_line::kChunkRecordRoom, "a chunk's record room before the run");
  Require(records.Block == RecordBlock && records.Size == kRecordBlockSize && records.Published == &RecordFill,
          "the run's record block");
  Require(RecordFill.load() == fill, "the fill before the run");
  static GuardedBytes input(kInputBlockSize + kLineLook + 4096);
  static GuardedBytes guardedBlock(kRecordBlockSize);
  Require(look <= kInputBlockSize + kLineLook + 4096, "a look the guarded copy holds");
  unsigned char* const guardedLook = input.Last(look);
  std::memcpy(guardedLook, p, look);
  unsigned char* const guardedRecords = guardedBlock.Last(kRecordBlockSize);
  const fast_line::Taken taken = GuardedRun(guardedLook, look, {guardedRecords, kRecordBlockSize, fill, &RecordFill});
  Require(taken.Bytes <= look && 4 * taken.Records <= room, "what the run took");
  Require(RecordFill.load() == fill + 4 * taken.Records, "the fill after the run");
  std::memcpy(RecordBlock + fill, guardedRecords + fill, 4 * taken.Records);
  return taken;
}

LoopOutcome Run(fast_line::ChunksFn fast, const std::string& bytes, size_t readSize, size_t capacity) {
  std::vector<unsigned char> buffer(capacity);
  Source source{&bytes, 0, readSize, {}};
  InputBlock in{buffer.data(), capacity, ReadPieces, &source};
  const HostFile file = ScratchFile().file;
  Require(HostTruncate(file, 0) == 0, "emptying the scratch file");
  StartRecords(file);
  GuardedRun = fast;
  LineRun run{Variant, RecordBlock, kRecordBlockSize, &RecordFill, HandOverRecords};
  ConvertLines(in, Guarded, run);
  Require(RecordFill.load() <= kRecordBlockSize, "the fill at the end");
  HandOverRecords();
  StartRecords(kNoFile);  // the scratch file is kept for the next run, not closed
  return {ReadBack(), run.Count, run.Stopped, source.reads};
}

struct MemorySource {
  const std::string* bytes;
  size_t offset;
  size_t readSize;
  std::vector<size_t> reads;
};

int ReadMemory(void* context, unsigned char* buffer, size_t capacity, size_t& got) {
  auto& s = *static_cast<MemorySource*>(context);
  s.reads.push_back(capacity);
  got = std::min({capacity, s.bytes->size() - s.offset, s.readSize});
  std::memcpy(buffer, s.bytes->data() + s.offset, got);
  s.offset += got;
  return 0;
}

struct SpanSink {
  std::string records;
  int readies = 0;
};

void ReadySink(void* context) { ++static_cast<SpanSink*>(context)->readies; }

void AppendRecords(void* context, const unsigned char* records, size_t bytes) {
  auto& sink = *static_cast<SpanSink*>(context);
  Require(bytes % 4 == 0, "whole records from a span");
  Require(sink.readies == 1, "records only once the taking is ready, made ready once");
  sink.records.append(reinterpret_cast<const char*>(records), bytes);
}

}  // namespace

LoopOutcome LoopKind::runSpans(const std::string& bytes, size_t readSize, size_t capacity, unsigned workers) const {
  MemorySource source{&bytes, 0, readSize, {}};
  SpanSink sink;
  const ThreadedPassSetup setup{variant, chunks, workers, ReadMemory, &source,
                                AppendRecords, ReadySink, &sink, capacity};
  SpanOutcome outcome;
  Require(ConvertSpans(setup, outcome), "starting the threaded pass's threads");
  Require(outcome.End != SpanEnd::ReadFailed, "reads from memory");
  Require(sink.readies == 1, "the taking made ready once");
  return {sink.records, outcome.Lines, outcome.End == SpanEnd::BadLine, source.reads};
}

LoopOutcome LoopKind::run(const std::string& bytes, size_t readSize, size_t capacity) const {
  Variant = variant;
  return Run(chunks, bytes, readSize, capacity);
}

std::vector<LoopKind> Loops(const ConverterVariant& variant) {
  std::vector<LoopKind> loops{{"plain", false, &variant, NoChunks}};
  for (const ChunkBuild& build : ChunkBuilds()) {
    if (!build.Usable()) continue;
    loops.push_back({build.Name, true, &variant, FastChunksFor(variant, build)});
  }
  return loops;
}

LoopOutcome PlainOutcome(const ConverterVariant& variant, const std::string& bytes) {
  Variant = &variant;
  return Run(NoChunks, bytes, bytes.size() + 1, bytes.size() + kLineLook + 1);
}
