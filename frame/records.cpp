#include "frame/records.h"

#include "frame/process.h"

unsigned char RecordBlock[kRecordBlockSize];
std::atomic<size_t> RecordFill{0};

namespace {

HostFile RecordFile = kNoFile;
// Bytes already in the file, whole records only; the interruption's handler reads it.
std::atomic<uint64_t> RecordFileSize{0};

int HandOver() {
  const size_t fill = RecordFill.load(std::memory_order_acquire);
  if (RecordFile == kNoFile || fill == 0) return 0;
  size_t written;
  int code = HostWrite(RecordFile, RecordBlock, fill, written);
  if (code == 0 && written < fill) code = kShortWriteCode;
  const size_t whole = written - written % kValueRecordSize;
  if (code != 0) {
    if (whole != written) (void)HostTruncate(RecordFile, RecordFileSize.load() + whole);
    RecordFile = kNoFile;  // nothing more goes into a file that failed
  }
  // Emptied before the file size moves on: an interruption in between then finds nothing to add.
  RecordFill.store(0);
  RecordFileSize.fetch_add(whole);
  return code;
}

int HandOverMarked() {
  BeginHandOver(HandOver::Records);
  const int code = HandOver();
  EndHandOver();
  return code;
}

}  // namespace

void StartRecords(HostFile file) {
  RecordFile = file;
  RecordFileSize.store(0);
  RecordFill.store(0, std::memory_order_relaxed);
}

void HandOverRecords() { Check(HandOverMarked(), CheckSite::RecordWrite); }

void HandOverRecordsQuietly() { (void)HandOverMarked(); }

void HandOverRecordsAtInterrupt(bool inFlight) {
  const HostFile file = RecordFile;
  if (file == kNoFile) return;
  const size_t fill = RecordFill.load(std::memory_order_acquire);
  size_t from = 0;
  uint64_t length;
  if (HostFileLength(file, length)) {
    // Whatever a write in flight took is in the file: keep its whole records, add the rest.
    const uint64_t whole = length - length % kValueRecordSize;
    if (whole != length) (void)HostTruncate(file, whole);
    const uint64_t before = RecordFileSize.load();
    if (whole < before || whole - before > fill) return;
    from = static_cast<size_t>(whole - before);
  } else if (inFlight) {
    return;  // a pipe or a device keeps what it took; the rest is not known
  }
  if (from < fill) HostWriteNoWait(file, RecordBlock + from, fill - from);
}

void StopRecords() { RecordFile = kNoFile; }
