// The span pass: a large regular file converted on several threads, with the single pass's
// outcome by construction.
//
//  - The workers take turns at reading: block n is read by worker n mod W, once the read of
//    block n - 1 is done, so that the reads are the single pass's, in the same order and sizes:
//    the bytes of an unfinished line move to the front of the next block, a line longer than
//    the look is passed over read after read. A read failure, a short read or a file that grows
//    or shrinks therefore meets the pass at the single pass's point. Each block lands in the
//    cache of the worker that converts it, and no other core touches it. A worker sleeps while
//    the others read and is woken as the read before its own begins, so that it takes up its
//    turn at once and holds a processor for no longer than one read.
//  - Each block's whole lines are one span, which its worker converts with the single pass's
//    per-line loop (fast path and plain path) into a record buffer of the span's own, holding
//    every record a span can give; it stops at the span's first bad line.
//  - The caller's thread takes the spans in input order: their records go to it in order, so
//    that it writes them in the single pass's block writes; the first span that stopped, failed
//    its read or ended the input ends the pass. Nothing a later span converted is given. Only
//    where byte 26 ends the input before a block's last line end is the reading taken on,
//    unseen: the spans behind the mark are not given.
//  - The threads take no signals: the caller's thread keeps the process's ends, and an
//    interrupted end settles only what the caller's thread was given.
//  - Memory: two slots a worker, each a block and its records; the file's size adds none.
#include "converter/span_pass.h"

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

namespace {

constexpr uint32_t kEndUnknown = ~uint32_t{0};
constexpr size_t kPageSize = 4096;  // the smallest a host maps

// A pause between two looks at a value that another core is about to change.
inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// A count of blocks that only grows, with one writer at a time: a thread waits for it to reach
// a value, or for the pass's stop, a flag of its own. Looked at without a lock; the wake-up is
// paid only where a thread sleeps.
class Count {
 public:
  void Set(uint32_t value) {
    value_.store(value);
    if (waiting_.load() != 0) HostWakeAll(value_);
  }

  // Until the count is `value` or more (true), or `stop` is set (false).
  // `spin`: look again for a while before sleeping, where the wait is short and on the way of
  // every block. The looks pause the core but keep it: giving the processor up between them
  // hands it, on a loaded machine, to another program for a whole time slice at every block.
  bool AwaitAtLeast(uint32_t value, const std::atomic<bool>& stop, std::chrono::microseconds spin = {}) {
    uint32_t now = value_.load(std::memory_order_acquire);
    if (spin.count() != 0 && now < value) {
      const auto until = std::chrono::steady_clock::now() + spin;
      for (unsigned looks = 1; now < value && !stop.load(std::memory_order_relaxed); ++looks) {
        Relax();
        now = value_.load(std::memory_order_acquire);
        if (looks % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
    }
    // Asleep on the count itself (frame/host.h). The waiting count is raised before the last
    // looks at the stop and the value, and the setter and the stop look at it after their
    // change: one of the two sides sees the other.
    while (now < value) {
      waiting_.fetch_add(1);
      if (stop.load()) {
        waiting_.fetch_sub(1);
        return false;
      }
      HostSleepWhile(value_, now);
      waiting_.fetch_sub(1);
      now = value_.load(std::memory_order_acquire);
    }
    return true;
  }

  // After the stop is set: wakes every thread asleep here, again until none is left between its
  // look at the stop and its sleep.
  void WakeForStop() {
    while (waiting_.load() != 0) {
      HostWakeAll(value_);
      std::this_thread::yield();
    }
  }

 private:
  std::atomic<uint32_t> value_{0};
  std::atomic<unsigned> waiting_{0};
};

constexpr size_t kCacheLine = 64;

// A slot goes from its worker to the caller's thread and back. Each on cache lines of its own,
// as are the blocks and records it points to: no two threads' writes share a line.
struct alignas(kCacheLine) Slot {
  unsigned char* Input = nullptr;
  unsigned char* Records = nullptr;
  // The block's number and one more. Writer: the slot's worker; reader: the caller's thread;
  // publishes the fields below.
  Count Converted;
  // The block's number and one more once its records are given. Writer: the caller's thread;
  // reader: the slot's worker, which may then read into it again.
  Count Taken;
  // From the read: the span's bytes [Begin, End) are whole lines; the last may run on past End
  // (a line longer than the look, or the input's last line).
  size_t Begin = 0;
  size_t End = 0;
  bool Last = false;    // no span follows
  bool RunsOn = false;  // the last line runs on past End: a line longer than the look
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

// The slots' blocks and records, from a cache line's start.
struct LineAlignedDelete {
  void operator()(unsigned char* bytes) const { ::operator delete[](bytes, std::align_val_t{kCacheLine}); }
};
using LineAlignedBytes = std::unique_ptr<unsigned char[], LineAlignedDelete>;

// The record room of a span: every data line but the last has a character and a CR, so a span
// of n bytes gives at most (n + 1) / 2 records; the fast path also wants a chunk's room before
// each chunk, and the plain path takes the lines that find less.
size_t RecordRoom(size_t capacity) { return Aligned(2 * capacity + 2 * kValueRecordSize + fast_line::kChunkRecordRoom); }

class Pass {
 public:
  explicit Pass(const SpanPassSetup& setup)
      : setup_(setup),
        count_(size_t{2} * setup.Workers),
        slots_(new (std::nothrow) Slot[count_]),
        turns_(new (std::nothrow) Turn[setup.Workers]) {
    const size_t per = Aligned(setup.ReadCapacity) + RecordRoom(setup.ReadCapacity);
    // Not cleared: each worker takes its blocks' pages, and a records page is taken only when a
    // span first uses it.
    if (slots_ != nullptr && turns_ != nullptr) {
      memory_.reset(static_cast<unsigned char*>(::operator new[](per * count_, std::align_val_t{kCacheLine}, std::nothrow)));
    }
    if (memory_ == nullptr) return;
    for (size_t i = 0; i < count_; ++i) {
      slots_[i].Input = memory_.get() + i * per;
      slots_[i].Records = slots_[i].Input + Aligned(setup.ReadCapacity);
    }
  }

  bool Start() {
    if (memory_ == nullptr) return false;
    // Started with every signal blocked, the threads block them for good.
    HostHoldSignals();
    bool started = true;
    try {
      for (unsigned i = 0; i < setup_.Workers; ++i) threads_.emplace_back([this, i] { Work(i); });
    } catch (const std::exception&) {  // no thread, or no memory for one
      started = false;
    }
    HostReleaseSignals();
    if (!started) {
      Stop();  // nothing was read: the file is whole for the single pass
      return false;
    }
    turns_[0].Near.Set(1);
    turns_[0].Now.Set(1);
    return true;
  }

  SpanOutcome Consume() {
    uint64_t lines = 0;
    for (uint32_t seq = 0;; ++seq) {
      Slot& slot = Converted(seq);
      if (slot.RecordBytes != 0) setup_.Records(setup_.RecordsContext, slot.Records, slot.RecordBytes);
      lines += slot.Lines;
      if (slot.Stopped) {
        // The single pass reads to the end of a line before it tells that the line is not a
        // number: a read that fails on the way is what it meets.
        if (slot.RunsOn && slot.StoppedLast) {
          needed_.Set(seq + 1);
          const Slot& next = Converted(seq + 1);
          if (next.ReadCode != 0) return Finish({SpanEnd::ReadFailed, lines, next.ReadCode});
        }
        return Finish({SpanEnd::BadLine, lines, 0});
      }
      if (slot.Marked) return Finish({SpanEnd::Input, lines, 0});
      if (slot.ReadCode != 0) return Finish({SpanEnd::ReadFailed, lines, slot.ReadCode});
      if (slot.Last) return Finish({SpanEnd::Input, lines, 0});
      slot.Taken.Set(seq + 1);
      needed_.Set(seq + 1);
    }
  }

 private:
  // Block n's slot: one of its worker's two, in turn.
  Slot& SlotOf(uint32_t seq) {
    const uint32_t workers = setup_.Workers;
    return slots_[2 * (seq % workers) + seq / workers % 2];
  }

  Slot& Converted(uint32_t seq) {
    Slot& slot = SlotOf(seq);
    slot.Converted.AwaitAtLeast(seq + 1, stopping_);  // the caller's own thread is the one that stops
    return slot;
  }

  SpanOutcome Finish(SpanOutcome outcome) {
    Stop();
    return outcome;
  }

  // A worker waits for its turn to read, for a slot, or for the spans before a long line: each
  // of those waits ends at the stop.
  void Stop() {
    stopping_.store(true);
    for (unsigned i = 0; i < setup_.Workers; ++i) {
      turns_[i].Near.WakeForStop();
      turns_[i].Now.WakeForStop();
    }
    for (size_t i = 0; i < count_; ++i) slots_[i].Taken.WakeForStop();
    needed_.WakeForStop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Worker `first`: blocks first, first + W, first + 2W, ..., each read in its turn and
  // converted.
  void Work(uint32_t first) {
    const uint32_t workers = setup_.Workers;
    // The pages of its two blocks, taken beside the other workers: taken by the reads, which
    // follow one another, they would hold up the reading at every first use of a block.
    for (size_t k = 0; k < 2; ++k) {
      volatile unsigned char* const input = slots_[size_t{2} * first + k].Input;
      for (size_t at = 0; at < setup_.ReadCapacity; at += kPageSize) input[at] = 0;
    }
    for (uint32_t seq = first;; seq += workers) {
      Slot& slot = SlotOf(seq);
      if (seq >= count_ && !slot.Taken.AwaitAtLeast(seq - static_cast<uint32_t>(count_) + 1, stopping_)) return;
      // Asleep while the other workers read; awake, with the core kept, while the read just
      // before this one is made, so that the turn is taken up at once.
      Turn& turn = turns_[first];
      if (!turn.Near.AwaitAtLeast(seq + 1, stopping_) || !turn.Now.AwaitAtLeast(seq + 1, stopping_, kTurnSpin)) return;
      if (readingOver_) return;  // a block before was the last
      Turn& next = turns_[(first + 1) % workers];
      next.Near.Set(seq + 2);
      if (!FillSlot(slot, seq, carry_)) return;
      readingOver_ = slot.Last;
      next.Now.Set(seq + 2);
      std::atomic<size_t> fill{0};
      LineRun run{setup_.Variant, slot.Records, RecordRoom(setup_.ReadCapacity), &fill, nullptr};
      InputBlock in{slot.Input, setup_.ReadCapacity, nullptr, nullptr};
      in.Position = slot.Begin;
      in.End = slot.End;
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
    }
  }

  void LowerLastNeeded(uint32_t seq) {
    uint32_t now = lastNeeded_.load();
    while (seq < now && !lastNeeded_.compare_exchange_weak(now, seq)) {
    }
  }

  // Reads until the slot holds block `seq`'s span, or the input ends; false, with the slot left
  // as it is, where the outcome needs no more of block `seq`: the single pass would not read it.
  // Only the first read of a block is made ahead of the caller's thread: a line longer than a
  // block (an "@" line over a large hole) is read on only once every span before it is given,
  // so a bad line before it ends the pass without it.
  bool FillSlot(Slot& slot, uint32_t seq, SpanCarry& carry) {
    for (bool first = true;; first = false) {
      if (!first && !needed_.AwaitAtLeast(seq, stopping_)) return false;
      if (seq > lastNeeded_.load(std::memory_order_acquire)) return false;
      SpanCut cut;
      if (!CutSpan(carry, slot.Input, setup_.ReadCapacity, setup_.Read, setup_.ReadContext, cut)) continue;
      slot.Begin = cut.Begin;
      slot.End = cut.End;
      slot.Last = cut.Last;
      slot.RunsOn = cut.RunsOn;
      slot.ReadCode = cut.ReadCode;
      return true;
    }
  }

  const SpanPassSetup& setup_;
  const size_t count_;
  std::unique_ptr<Slot[]> slots_;
  LineAlignedBytes memory_;
  std::vector<std::thread> threads_;
  // The reading goes from worker to worker, with the state the reads hand on, which only the
  // worker whose turn it is touches.
  static constexpr std::chrono::microseconds kTurnSpin{200};
  // A worker's turn to read block n: near once block n - 1's read begins, now once it is done
  // (each n + 1 then). Writer: the worker that reads block n - 1 (Start, for block 0, once every
  // worker is there); reader: the worker whose turn it is.
  struct alignas(kCacheLine) Turn {
    Count Near;
    Count Now;
  };
  std::unique_ptr<Turn[]> turns_;
  SpanCarry carry_;
  bool readingOver_ = false;
  // The caller's thread's, and its only: every span before block n is given, and block n's
  // reads are needed (n, counted up by one).
  Count needed_;
  // The last block the outcome can need: lowered by the worker whose span ends the pass, looked
  // at before each read.
  std::atomic<uint32_t> lastNeeded_{kEndUnknown};
  // The pass is ending. Writer: the caller's thread, once; readers: every wait.
  std::atomic<bool> stopping_{false};
};

}  // namespace

bool SpanPassBuilt() { return true; }

unsigned SpanWorkers(size_t readCapacity) {
  const unsigned usable = HostUsableProcessors();
  if (usable < 2) return 1;
  const unsigned workers = WorkersWanted(std::getenv(kWorkersVariable), usable);
  // A memory limit the slots would reach ends the run by the kernel's hand, the output emptied.
  uint64_t room;
  if (workers >= 2 && HostMemoryRoom(room)) return WorkersInRoom(workers, room, WorkerBytes(readCapacity));
  return workers;
}

bool ConvertSpans(const SpanPassSetup& setup, SpanOutcome& outcome) {
  Pass pass(setup);
  if (!pass.Start()) return false;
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
  return 2 * (sizeof(Slot) + Aligned(readCapacity) + RecordRoom(readCapacity)) + kStackUsed;
}

unsigned WorkersInRoom(unsigned workers, uint64_t room, size_t workerBytes) {
  const uint64_t fit = room / 2 / workerBytes;
  return fit < workers ? static_cast<unsigned>(fit) : workers;
}
