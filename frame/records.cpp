#include "frame/records.h"

#include "frame/interrupt.h"
#include "frame/process.h"

unsigned char RecordBlock[kRecordBlockSize];
std::atomic<size_t> RecordFill{0};

namespace {

HostFile RecordFile = kNoFile;
uint64_t RecordFileSize = 0;  // bytes already in the file, whole records only

// The caller keeps the interruption out while this runs (or is the interruption).
int HandOver() {
  const size_t fill = RecordFill.load(std::memory_order_acquire);
  if (RecordFile == kNoFile || fill == 0) return 0;
  size_t written;
  int code = HostWrite(RecordFile, RecordBlock, fill, written);
  RecordFill.store(0, std::memory_order_relaxed);
  if (code != 0) {
    const size_t whole = written - written % 4;
    if (whole != written) (void)HostTruncate(RecordFile, RecordFileSize + whole);
    RecordFile = kNoFile;  // nothing more goes into a file that failed
  }
  RecordFileSize += written - written % 4;
  return code;
}

}  // namespace

void StartRecords(HostFile file) {
  RecordFile = file;
  RecordFileSize = 0;
  RecordFill.store(0, std::memory_order_relaxed);
}

void HandOverRecords() {
  BlockInterrupts();
  int code = HandOver();
  UnblockInterrupts();
  Check(code, CheckSite::RecordWrite);
}

void HandOverRecordsQuietly() { (void)HandOver(); }

void StopRecords() { RecordFile = kNoFile; }
