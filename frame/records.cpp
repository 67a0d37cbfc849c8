#include "frame/records.h"

#include <cstring>

#include "frame/check.h"
#include "frame/codes.h"
#include "frame/hand_over.h"

unsigned char RecordBlock[kRecordBlockSize];
std::atomic<size_t> RecordFill{0};

namespace {

std::atomic<HostFile> RecordFile{kNoFile};
// Bytes already in the file, whole records only; the interruption's handler reads it.
std::atomic<uint64_t> RecordFileSize{0};

int WriteBlock() {
  const size_t fill = RecordFill.load(std::memory_order_acquire);
  const HostFile file = RecordFile.load();
  if (file == kNoFile || fill == 0) return 0;
  size_t written;
  int code = HostWrite(file, RecordBlock, fill, written);
  if (code == 0 && written < fill) code = kShortWriteCode;
  const size_t whole = WholeRecords(written);
  if (code != 0) {
    if (whole != written) (void)HostTruncate(file, RecordFileSize.load() + whole);
    RecordFile.store(kNoFile);  // nothing more goes into a file that failed
  }
  // Emptied before the file size moves on: an interruption in between then finds nothing to add.
  RecordFill.store(0);
  RecordFileSize.fetch_add(whole);
  return code;
}

int HandOverMarked() {
  BeginHandOver(HandOver::Records);
  const int code = WriteBlock();
  EndHandOver(HandOver::Records);
  return code;
}

}  // namespace

void StartRecords(HostFile file) {
  RecordFileSize.store(0);
  RecordFile.store(file);
  RecordFill.store(0, std::memory_order_relaxed);
}

void HandOverRecords() { Check(HandOverMarked(), CheckSite::RecordWrite); }

void HandOverRecordsQuietly() { (void)HandOverMarked(); }

RecordsState RecordsNow() {
  // The size is taken before the fill: a hand-over empties the block before it moves the size
  // on, so a size already moved on never comes with the block it took.
  const HostFile file = RecordFile.load();
  const uint64_t inFile = RecordFileSize.load();
  return {file, inFile, RecordFill.load(std::memory_order_acquire)};
}

void CloseRecords() {
  HandOverRecords();
  const HostFile file = RecordFile.exchange(kNoFile);  // the interrupted end writes to it no more
  if (file != kNoFile) Check(HostClose(file, HostOp::Write), CheckSite::OutputClose);
}

void PutRecords(const unsigned char* records, size_t bytes) {
  while (bytes != 0) {
    size_t fill = RecordFill.load(std::memory_order_relaxed);
    if (fill == kRecordBlockSize) {
      HandOverRecords();
      fill = 0;
    }
    const size_t part = bytes < kRecordBlockSize - fill ? bytes : kRecordBlockSize - fill;
    std::memcpy(RecordBlock + fill, records, part);
    // Whole records only: the interruption's handler writes what the fill counts.
    RecordFill.store(fill + part, std::memory_order_release);
    records += part;
    bytes -= part;
  }
}
