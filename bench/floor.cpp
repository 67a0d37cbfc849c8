// The input-output floor of a conversion: what any program that reads the input and writes its
// records must do, and nothing more. It reads the input in the programs' input blocks, empties
// an existing output the way they do, and writes the output's bytes in their record blocks, as
// the blocks fill, to a .DAT beside the input.
//   floor INPUT OUTPUT BYTES      writes BYTES bytes (the records' size), touching no input byte
//   floor --touch INPUT OUTPUT    also looks at every input byte once (counts the CRs, a loop
//                                 the compiler vectorises) and stores a word for each: the
//                                 floor of the memory traffic
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  const bool touch = argc == 4 && std::strcmp(argv[1], "--touch") == 0;
  if (!touch && argc != 4) {
    std::fprintf(stderr, "usage: floor INPUT OUTPUT BYTES | floor --touch INPUT OUTPUT\n");
    return 2;
  }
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
      for (const uint64_t due = bytes * readSoFar / total; due - written >= sizeof Records; written += sizeof Records)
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
