// The input-output floor of a conversion: what any program that reads the input and writes its
// records must do, and nothing more. It reads the input in the programs' input blocks, empties
// an existing output the way they do, and writes the output's bytes in their record blocks, as
// the blocks fill, to a .DAT beside the input.
//   floor INPUT OUTPUT BYTES      writes BYTES bytes (the records' size), touching no input byte
//   floor --touch INPUT OUTPUT    also looks at every input byte once (counts the CRs, a loop
//                                 the compiler vectorises) and stores a word for each: the
//                                 floor of the memory traffic
//   floor --two INPUT OUTPUT BYTES    as the first, with the reads on one thread and the writes
//                                 on another: the floor of a design that reads once in order
//                                 and writes once in order, whatever converts in between
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "converter/conversion.h"
#include "frame/records.h"

namespace {

unsigned char Input[kInputBlockSize];
unsigned char Records[kRecordBlockSize];

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

// The record bytes due once `readSoFar` of the input's `total` bytes are read: the product
// passes 64 bits past a few GB.
uint64_t Due(uint64_t bytes, uint64_t readSoFar, uint64_t total) {
  if (total == 0 || readSoFar >= total) return bytes;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(bytes) * readSoFar / total);
}

// Writes the record blocks as they fall due, then the rest; `readSoFar` from the reading.
bool WriteAsRead(int out, uint64_t bytes, uint64_t total, const std::atomic<uint64_t>& readSoFar,
                 const std::atomic<bool>& done) {
  uint64_t written = 0;
  for (;;) {
    const bool last = done.load(std::memory_order_acquire);
    const uint64_t due = Due(bytes, readSoFar.load(std::memory_order_acquire), total);
    for (; due > written && due - written >= sizeof Records; written += sizeof Records)
      if (!WriteAll(out, Records, sizeof Records)) return false;
    if (last) break;
  }
  return bytes <= written || WriteAll(out, Records, static_cast<size_t>(bytes - written));
}

}  // namespace

int main(int argc, char** argv) {
  const bool touch = argc == 4 && std::strcmp(argv[1], "--touch") == 0;
  const bool two = argc == 5 && std::strcmp(argv[1], "--two") == 0;
  if (!touch && !two && argc != 4) {
    std::fprintf(stderr, "usage: floor INPUT OUTPUT BYTES | floor --touch INPUT OUTPUT | floor --two INPUT OUTPUT BYTES\n");
    return 2;
  }
  argv += two;
  const char* inputName = argv[touch ? 2 : 1];
  const char* outputName = argv[touch ? 3 : 2];
  const uint64_t bytes = touch ? 0 : std::strtoull(argv[3], nullptr, 10);
  const int in = open(inputName, O_RDONLY);
  if (in < 0) return Fail(inputName);
  // As the programs do: opened without O_TRUNC, then emptied once it is known to be another file.
  const int out = open(outputName, O_WRONLY | O_CREAT, 0666);
  if (out < 0 || ftruncate(out, 0) != 0) return Fail(outputName);
  struct stat st;
  if (fstat(in, &st) != 0) return Fail(inputName);
  const uint64_t total = static_cast<uint64_t>(st.st_size);
  if (two) {
    std::atomic<uint64_t> readSoFar{0};
    std::atomic<bool> done{false};
    bool wrote = true;
    std::thread writer([&] { wrote = WriteAsRead(out, bytes, total, readSoFar, done); });
    bool readFine = true;
    for (;;) {
      const ssize_t got = read(in, Input, sizeof Input);
      if (got <= 0) {
        readFine = got == 0;
        break;
      }
      readSoFar.fetch_add(static_cast<uint64_t>(got), std::memory_order_release);
    }
    done.store(true, std::memory_order_release);
    writer.join();
    if (!readFine) return Fail(inputName);
    if (!wrote || close(out) != 0) return Fail(outputName);
    return close(in) == 0 ? 0 : 1;
  }
  uint64_t readSoFar = 0, written = 0;
  size_t fill = 0;
  uint32_t word = 0;
  for (;;) {
    const ssize_t got = read(in, Input, sizeof Input);
    if (got < 0) return Fail(inputName);
    if (got == 0) break;
    readSoFar += static_cast<uint64_t>(got);
    if (touch) {
      size_t crs = 0;
      for (ssize_t i = 0; i < got; ++i) crs += Input[i] == '\r';
      for (size_t i = 0; i < crs; ++i) {
        if (fill == sizeof Records) {
          if (!WriteAll(out, Records, fill)) return Fail(outputName);
          fill = 0;
        }
        std::memcpy(Records + fill, &++word, 4);
        fill += 4;
      }
    } else {
      // A block of records goes out whenever the input read so far has made one, as it does in
      // the programs.
      for (const uint64_t due = Due(bytes, readSoFar, total); due > written && due - written >= sizeof Records;
           written += sizeof Records)
        if (!WriteAll(out, Records, sizeof Records)) return Fail(outputName);
    }
  }
  if (touch) {
    if (fill > 0 && !WriteAll(out, Records, fill)) return Fail(outputName);
  } else if (bytes > written && !WriteAll(out, Records, static_cast<size_t>(bytes - written))) {
    return Fail(outputName);
  }
  if (close(out) != 0) return Fail(outputName);
  return close(in) == 0 ? 0 : 1;
}
