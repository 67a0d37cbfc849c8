#include "frame/process.h"

#include "frame/console.h"
#include "frame/hand_over.h"
#include "frame/host.h"
#include "frame/interrupt.h"
#include "frame/records.h"

namespace {

// However the outputs behave, an interruption ends the run within this time.
constexpr unsigned kInterruptedEndMs = 1000;
// Where the handler runs beside the main flow, how long a hand-over of the main flow may take
// to finish before the end goes on without it.
constexpr unsigned kHandOverFinishMs = 200;

enum class Ending { Ordinary, Failure };

// "Runtime error NNN at 0000:XXXX." written a character at a time without the buffer, after
// everything that waited in it.
void WriteReport(int code, CheckSite site) {
  char report[] = "Runtime error 000 at 0000:0000.\r\n";
  for (int i = 0, rest = code; i < 3; ++i, rest /= 10) report[16 - i] = static_cast<char>('0' + rest % 10);
  for (unsigned i = 0, rest = static_cast<unsigned>(site); i < 4; ++i, rest >>= 4)
    report[29 - i] = "0123456789ABCDEF"[rest & 0xF];
  for (size_t i = 0; i + 1 < sizeof report; ++i) {
    size_t written;
    if (HostWrite(kStdOut, &report[i], 1, written) != 0 || written != 1) break;
  }
}

// The steps of an ordinary end and of the end after a failure, in their order.
[[noreturn]] void Finish(Ending how, int status, CheckSite site) {
  if (how == Ending::Ordinary) {
    HandOverRecords();
    HandOverConsole(CheckSite::ConsoleEnd);
  } else {
    HandOverRecordsQuietly();
    HandOverConsoleQuietly();
  }
  // The report is written with the interruption still taken over: a signal while it waits on a
  // slow standard output ends the run with 255, not by the signal.
  if (how == Ending::Failure) WriteReport(status, site);
  GiveBackInterrupts();
  HostExit(status);
}

// The records an interruption leaves behind: exactly those put before it, whole and in order,
// as far as the file lets them be known. `inFlight`: the main flow stopped inside a hand-over
// of the records, whose write may have taken any part of the block.
void SettleRecordsAtInterrupt(bool inFlight) {
  const RecordsState records = RecordsNow();
  if (records.File == kNoFile) return;  // none opened yet, or the file failed and was cut back
  size_t from = 0;                      // the first waiting byte the file does not hold
  uint64_t length, kept = 0;
  const bool regular = HostFileLength(records.File, length);
  if (regular) {
    // A regular file's length tells what a write in flight took: its whole records stay, a
    // torn one is cut off, and the rest of the block follows them.
    kept = WholeRecords(length);
    if (kept != length) (void)HostTruncate(records.File, kept);
    if (kept < records.InFile || kept - records.InFile > records.Waiting) return;  // not as the main flow left it
    from = static_cast<size_t>(kept - records.InFile);
  } else if (inFlight) {
    return;  // a pipe or a device keeps what it took, and what that was is not known
  }
  if (from == records.Waiting) return;
  const size_t stored = HostWriteNoWait(records.File, RecordBlock + from, records.Waiting - from);
  // A write the file took only part of (a full disk, a size limit) leaves no torn record either.
  if (regular && WholeRecords(stored) != stored) (void)HostTruncate(records.File, kept + WholeRecords(stored));
}

// The console's waiting text, but for a character device's, which went out at the end of its
// message. `inFlight`: a hand-over of it was under way and may have taken any part of it.
void SettleConsoleAtInterrupt(bool inFlight) {
  const std::string_view text = ConsoleWaiting();
  if (!inFlight && !StdoutIsCharDevice && !text.empty()) (void)HostWriteNoWait(kStdOut, text.data(), text.size());
}

}  // namespace

void StartProcess() {
  TakeOverInterrupts(EndInterrupted);
  // A closed standard output is no character device: decided before its number is kept.
  StdoutIsCharDevice = HostIsCharDevice(kStdOut);
  Check(HostStart(), CheckSite::StartStreams);
}

void EndProcess(int status) { Finish(Ending::Ordinary, status, CheckSite{}); }

void RunError(int code, CheckSite site) { Finish(Ending::Failure, code, site); }

// The interrupted end, the same on every host, in its order.
void EndInterrupted() {
  // 1. The end is claimed: the main flow stops at its next hand-over mark, and an interruption
  //    that comes during this one waits for it.
  const HandOver marked = ClaimTheEnd();
  if (marked == HandOver::Ending) AwaitTheEnd();
  // 2. What the main flow was handing over, unless it finishes that at once.
  HandOver inFlight = marked;
  if (inFlight != HandOver::None && MainFlowStopped(kHandOverFinishMs)) inFlight = HandOver::None;
  // 3. A regular file's write waits on no reader: what goes to one is settled before the time
  //    limit, which counts the time the process is stopped too and must not cost the records.
  const RecordsState records = RecordsNow();
  const bool recordsRegular = records.File != kNoFile && HostIsRegularFile(records.File);
  const bool consoleRegular = HostIsRegularFile(kStdOut);
  if (recordsRegular) SettleRecordsAtInterrupt(inFlight == HandOver::Records);
  if (consoleRegular) SettleConsoleAtInterrupt(inFlight == HandOver::Console);
  // 4. Whatever a write below waits on, the process ends within the time limit.
  LimitTheEnd(kInterruptedEndMs);
  if (!recordsRegular) SettleRecordsAtInterrupt(inFlight == HandOver::Records);
  if (!consoleRegular) SettleConsoleAtInterrupt(inFlight == HandOver::Console);
  // 5. What the host needs given back, and the process ends.
  GiveBackInterrupts();
  HostExit(kStatusInterrupted);
}
