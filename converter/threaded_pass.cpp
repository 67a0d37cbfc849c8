// The threaded pass: a large regular file converted on several threads, with the single pass's
// outcome by construction.
//
//  - Whoever is free makes the next read: one thread at a time holds the reading, taken with a
//    compare-exchange, so that the reads are the single pass's, in the same order and sizes:
//    the bytes of an unfinished line move to the front of the next block, a line longer than
//    the look is passed over read after read. A read failure, a short read or a file that grows
//    or shrinks therefore meets the pass at the single pass's point. Each thread reads into a
//    block of its own and converts what it read there: the block stays in that core's cache
//    from read to read, as the single pass's does. No thread waits for another that is not in
//    the middle of a read: a worker kept from running by a loaded machine holds up only its own
//    block.
//  - Each block's whole lines are one span, which is converted with the single pass's per-line
//    loop (fast path and plain path) into a record buffer of the span's own, holding every
//    record a span can give; it stops at the span's first bad line.
//  - The caller's thread takes the spans in input order: their records go to it in order, so
//    that it writes them in the single pass's block writes; the first span that stopped, failed
//    its read or ended the input ends the pass. Nothing a later span converted is given. Only
//    where byte 26 ends the input before a block's last line end is the reading taken on,
//    unseen: the spans behind the mark are not given. Where its next block is not yet being
//    read, the caller's thread reads and converts it itself, so the pass makes at least the
//    single pass's progress and the workers only add to it.
//  - The first worker starts the others, and the caller's thread readies the records' taking
//    (emptying the output, which may wait on the file system) while they read.
//  - The threads take no signals: the caller's thread keeps the process's ends, and an
//    interrupted end settles only what the caller's thread was given.
//  - Memory: a block a thread, and two slots of records a worker; the file's size adds none.
#include "converter/threaded_pass.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "converter/conversion_loop.h"
#include "converter/line_reader.h"
#include "frame/host.h"
#include "frame/waitable_count.h"

namespace {

constexpr uint32_t kEndUnknown = ~uint32_t{0};
constexpr size_t kCacheLine = 64;

// A slot holds one block's span's records, from its reading until the caller's thread has given
// them. Each on cache lines of its own, as are the blocks and records: no two threads' writes
// share a line.
struct alignas(kCacheLine) Slot {
  unsigned char* Records = nullptr;
  // The block's number and one more once its span is converted. Writer: the thread that read
  // the block; reader: the caller's thread. Publishes the fields below.
  WaitableCount Converted;
  // From the read.
  bool Last = false;    // no span follows
  bool RunsOn = false;  // the span's last line runs on: a line longer than the look
  int ReadCode = 0;     // the read after the span failed with this code
  // From the conversion.
  uint64_t Lines = 0;
  bool Stopped = false;
  bool StoppedLast = false;  // at the span's last line
  bool Marked = false;       // byte 26 ended the input in the span
  size_t RecordBytes = 0;
};

static_assert(alignof(Slot) == kCacheLine && sizeof(Slot) % kCacheLine == 0);

size_t Aligned(size_t bytes) { return (bytes + kCacheLine - 1) / kCacheLine * kCacheLine; }

// The threads' blocks and the slots' records, from a cache line's start.
struct LineAlignedDelete {
  void operator()(unsigned char* bytes) const { ::operator delete[](bytes, std::align_val_t{kCacheLine}); }
};
using LineAlignedBytes = std::unique_ptr<unsigned char[], LineAlignedDelete>;

// The record room of a span: every data line but the last has a character and a CR, so a span
// of n bytes gives at most (n + 1) / 2 records; the fast path also wants a chunk's room before
// each chunk, and the plain path takes the lines that find less.
size_t RecordRoom(size_t capacity) {
  return Aligned(2 * capacity + 2 * kValueRecordSize + fast_line::kChunkRecordRoom);
}

// The reading's count: 2n while block n is free to read (every block before it read), 2n + 1
// while it is read; kReadingOver once no block follows or none is needed.
constexpr uint32_t kReadingOver = ~uint32_t{0} - 1;
constexpr uint32_t FreeToRead(uint32_t seq) { return 2 * seq; }

// A waiting worker looks again for about one read's time before it sleeps: on a quiet machine
// the reading or a slot comes within that, without the sleep and the wake-up (which the thread
// that sets the count pays, each time), and on a loaded one it soon gives its processor up.
constexpr std::chrono::microseconds kSpinBeforeSleep{100};

class Pass {
 public:
  explicit Pass(const ThreadedPassSetup& setup)
      : setup_(setup), count_(size_t{2} * setup.Workers), slots_(new (std::nothrow) Slot[count_]) {
    const size_t records = RecordRoom(setup.ReadCapacity);
    const size_t blocks = BlockBytes() * (setup.Workers + size_t{1});
    // The caller's block, the workers' blocks, then the slots' records. Not cleared: each
    // thread takes its own block's pages, and a records page is taken only when a span first
    // uses it.
    if (slots_ != nullptr) {
      memory_.reset(static_cast<unsigned char*>(
          ::operator new[](blocks + records * count_, std::align_val_t{kCacheLine}, std::nothrow)));
    }
    if (memory_ == nullptr) return;
    for (size_t i = 0; i < count_; ++i) slots_[i].Records = memory_.get() + blocks + i * records;
  }

  // Starts the first worker, which starts the others: a thread takes a tenth of a millisecond
  // or more to start, and the caller's thread takes up its reads and writes at once.
  bool Start() {
    if (memory_ == nullptr) return false;
    // Started with every signal blocked, the threads block them for good, and so do the
    // threads they start.
    HostHoldSignals();
    try {
      first_ = std::thread([this] { StartOthersAndWork(); });
    } catch (const std::exception&) {
      // No thread, or no memory for one: nothing was read, and the file is whole for the single
      // pass.
    }
    HostReleaseSignals();
    return first_.joinable();
  }

  SpanOutcome Consume() {
    uint64_t lines = 0;
    for (uint32_t seq = 0;; ++seq) {
      Slot& slot = AwaitConverted(seq);
      if (slot.RecordBytes != 0) setup_.Records(setup_.RecordsContext, slot.Records, slot.RecordBytes);
      lines += slot.Lines;
      if (slot.Stopped) {
        // The single pass reads to the end of a line before it tells that the line is not a
        // number: a read that fails on the way is what it meets.
        if (slot.RunsOn && slot.StoppedLast) {
          given_.Set(seq + 1);
          const Slot& next = AwaitConverted(seq + 1);
          if (next.ReadCode != 0) return Finish({SpanEnd::ReadFailed, lines, next.ReadCode});
        }
        return Finish({SpanEnd::BadLine, lines, 0});
      }
      if (slot.Marked) return Finish({SpanEnd::Input, lines, 0});
      if (slot.ReadCode != 0) return Finish({SpanEnd::ReadFailed, lines, slot.ReadCode});
      if (slot.Last) return Finish({SpanEnd::Input, lines, 0});
      given_.Set(seq + 1);
    }
  }

 private:
  Slot& SlotOf(uint32_t seq) { return slots_[seq % count_]; }
  size_t BlockBytes() const { return Aligned(setup_.ReadCapacity); }
  // The block that thread `index` reads into: 0 the caller's, the workers' from 1.
  unsigned char* BlockOf(size_t index) { return memory_.get() + index * BlockBytes(); }

  // Block `seq`'s slot once its span is converted. Every block before it is read (its span
  // was given), so where no thread has begun this one, the caller's thread reads and converts
  // it itself; else the thread that reads it converts it next. Nothing here ends at the stop:
  // the caller's own thread is the one that stops.
  Slot& AwaitConverted(uint32_t seq) {
    Slot& slot = SlotOf(seq);
    if (slot.Converted.Value() >= seq + 1) return slot;
    const uint32_t free = FreeToRead(seq);
    if (reading_.Claim(free, free + 1)) {
      ReadAndConvert(seq, BlockOf(0));  // always needed: none of the spans before it ended the pass
    } else {
      // Asleep at once: where processors are few, looks here would take the one that the
      // span's converter needs.
      slot.Converted.AwaitAtLeast(seq + 1, stopping_);
    }
    return slot;
  }

  SpanOutcome Finish(SpanOutcome outcome) {
    Stop();
    return outcome;
  }

  // A worker waits for the reading, for a slot, or for the spans before a long line: each of
  // those waits ends at the stop.
  void Stop() {
    stopping_.store(true);
    reading_.WakeForStop();
    given_.WakeForStop();
    if (first_.joinable()) first_.join();
  }

  // The first worker: starts the others, works, and joins them once the pass is over. Where
  // fewer threads can be had than asked for, the pass goes on with those it has. Every one is
  // started even where the pass ends first (they end at once): a run starts as many threads
  // as it was given, whatever the machine's speed.
  void StartOthersAndWork() {
    std::vector<std::thread> others;
    try {
      others.reserve(setup_.Workers - 1);
      for (unsigned i = 1; i < setup_.Workers; ++i) others.emplace_back([this, i] { Work(i); });
    } catch (const std::exception&) {
    }
    Work(0);
    for (std::thread& other : others) other.join();
  }

  void Work(unsigned index) {
    // The block's pages, taken by writing them beside the other workers: taken by the reads,
    // which follow one another, they would hold up the reading at the block's first use. The
    // block is this thread's alone. (Taken without writing, with madvise, they hold the memory
    // map's lock against the threads still being started.)
    unsigned char* const block = BlockOf(size_t{index} + 1);
    std::memset(block, 0, setup_.ReadCapacity);
    for (;;) {
      const uint32_t reading = reading_.Value();
      if (reading >= kReadingOver) return;
      if (reading % 2 != 0) {
        if (!reading_.AwaitAtLeast(reading + 1, stopping_, kSpinBeforeSleep)) return;
        continue;
      }
      if (reading_.Claim(reading, reading + 1) && !ReadAndConvert(reading / 2, block)) return;
    }
  }

  // With the reading of block `seq` held: reads it into `block`, the thread's own, hands the
  // reading on, and converts the span. False where the outcome needs no more of the input.
  bool ReadAndConvert(uint32_t seq, unsigned char* block) {
    Slot& slot = SlotOf(seq);
    // Block n goes into the slot of block n - 2W once the caller's thread has given that; the
    // one thread that waits for it is the one that holds the reading, which no other could use.
    const bool slotFree =
        seq < count_ || given_.AwaitAtLeast(seq - static_cast<uint32_t>(count_) + 1, stopping_, kSpinBeforeSleep);
    SpanCut cut;
    if (!slotFree || !ReadSpan(seq, block, cut)) {
      reading_.Set(kReadingOver);
      return false;
    }
    slot.Last = cut.Last;
    slot.RunsOn = cut.RunsOn;
    slot.ReadCode = cut.ReadCode;
    reading_.Set(cut.Last ? kReadingOver : FreeToRead(seq + 1));
    std::atomic<size_t> fill{0};
    LineRun run{setup_.Variant, slot.Records, RecordRoom(setup_.ReadCapacity), &fill, nullptr};
    InputBlock in{block, setup_.ReadCapacity, nullptr, nullptr};
    in.Position = cut.Begin;
    in.End = cut.End;
    in.Drained = true;  // the span is all this block gets
    ConvertLines(in, setup_.Chunks, run);
    slot.Lines = run.Count;
    slot.Stopped = run.Stopped;
    slot.StoppedLast = run.Stopped && in.Position == in.End;
    slot.Marked = !run.Stopped && in.Position != in.End;
    slot.RecordBytes = fill.load(std::memory_order_relaxed);
    // The outcome needs no block behind this one (or, for a bad line that runs on, behind the
    // next, whose reads may still meet a failure inside it): none is read from now on.
    if (slot.Stopped || slot.Marked) LowerLastNeeded(slot.Stopped && slot.RunsOn && slot.StoppedLast ? seq + 1 : seq);
    slot.Converted.Set(seq + 1);
    return true;
  }

  void LowerLastNeeded(uint32_t seq) {
    uint32_t now = lastNeeded_.load();
    while (seq < now && !lastNeeded_.compare_exchange_weak(now, seq)) {
    }
  }

  // Reads until `block` holds block `seq`'s span, or the input ends; false where the outcome
  // needs no more of block `seq`: the single pass would not read it. Only the first read of a
  // block is made ahead of the caller's thread: a line longer than a block (an "@" line over a
  // large hole) is read on only once every span before it is given, so a bad line before it
  // ends the pass without it.
  bool ReadSpan(uint32_t seq, unsigned char* block, SpanCut& cut) {
    for (bool first = true;; first = false) {
      if (!first && !given_.AwaitAtLeast(seq, stopping_)) return false;
      if (seq > lastNeeded_.load(std::memory_order_acquire)) return false;
      if (CutSpan(carry_, block, setup_.ReadCapacity, setup_.Read, setup_.ReadContext, cut)) return true;
    }
  }

  // The last block the outcome can need: lowered by each thread whose span ends the pass,
  // looked at before each read.
  alignas(kCacheLine) std::atomic<uint32_t> lastNeeded_{kEndUnknown};
  // The pass is ending. Writer: the caller's thread, once; readers: every wait.
  std::atomic<bool> stopping_{false};
  const ThreadedPassSetup& setup_;
  const size_t count_;
  std::unique_ptr<Slot[]> slots_;
  // The threads' blocks, each its own thread's alone, and the slots' records: written by the
  // thread that converts the slot's span, read by the caller's thread once Converted says so.
  LineAlignedBytes memory_;
  std::thread first_;  // Touched by the caller's thread only.
  // Who reads: FreeToRead(n), n's reading, kReadingOver. Writer: the thread that holds the
  // reading (it took it from FreeToRead(n) with Claim); readers: every thread that is free.
  // Publishes the carry.
  alignas(kCacheLine) WaitableCount reading_;
  // What the reads hand on. Touched only by the thread that holds the reading.
  SpanCarry carry_;
  // Every span before block n is given: n. Writer: the caller's thread; readers: a reader
  // waiting for a slot (block n's is block n - 2W's) or for the spans before a long line.
  alignas(kCacheLine) WaitableCount given_;
};

}  // namespace

bool ThreadedPassBuilt() { return true; }

unsigned ThreadedPassWorkers(size_t readCapacity) {
  const unsigned usable = HostUsableProcessors();
  if (usable < 2) return 1;
  const unsigned workers = WorkersWanted(std::getenv(kWorkersVariable), usable);
  // A memory limit the slots would reach ends the run by the kernel's hand, the output emptied.
  uint64_t room;
  if (workers >= 2 && HostMemoryRoom(room)) return WorkersInRoom(workers, room, WorkerBytes(readCapacity));
  return workers;
}

bool ConvertSpans(const ThreadedPassSetup& setup, SpanOutcome& outcome) {
  Pass pass(setup);
  if (!pass.Start()) return false;
  setup.Ready(setup.RecordsContext);
  outcome = pass.Consume();
  return true;
}

unsigned WorkersWanted(const char* setting, unsigned usable) {
  unsigned wanted = 0;
  if (setting != nullptr && *setting != '\0') {
    for (const char* c = setting; *c != '\0' && wanted <= kMostWorkers; ++c) {
      if (*c < '0' || *c > '9') {
        wanted = 0;
        break;
      }
      wanted = wanted * 10 + static_cast<unsigned>(*c - '0');
    }
  }
  if (wanted >= 1 && wanted <= kMostWorkers) return wanted;
  return std::min(std::max(usable, 1u), kDefaultWorkerCap);
}

size_t WorkerBytes(size_t readCapacity) {
  constexpr size_t kStackUsed = size_t{64} << 10;
  return Aligned(readCapacity) + 2 * (sizeof(Slot) + RecordRoom(readCapacity)) + kStackUsed;
}

unsigned WorkersInRoom(unsigned workers, uint64_t room, size_t workerBytes) {
  const uint64_t fit = room / 2 / workerBytes;
  return fit < workers ? static_cast<unsigned>(fit) : workers;
}
