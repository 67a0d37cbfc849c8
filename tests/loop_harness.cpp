#include "loop_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "converter/conversion.h"
#include "converter/conversion_loop.h"
#include "converter/fast_line.h"
#include "converter/fast_line_avx2.h"
#include "frame/records.h"

namespace {

struct BadLine {};

int32_t ValueOrThrow(const LineView& line) {
  int32_t value;
  if (!ParseLine(*Variant, line, value)) throw BadLine{};
  return value;
}

struct Source {
  const std::string* bytes;
  size_t offset;
  size_t readSize;
};

size_t ReadPieces(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<Source*>(context);
  // As the pass does before each read of its input.
  HandOverRecords();
  const size_t n = std::min({capacity, s.bytes->size() - s.offset, s.readSize});
  std::memcpy(buffer, s.bytes->data() + s.offset, n);
  s.offset += n;
  return n;
}

int ScratchFile() {
  static FILE* const file = std::tmpfile();
  return fileno(file);
}

template <FastChunkFn Fast>
LoopOutcome Run(const std::string& bytes, size_t readSize, size_t capacity) {
  std::vector<unsigned char> buffer(capacity);
  Source source{&bytes, 0, readSize};
  InputBlock in{buffer.data(), capacity, ReadPieces, &source};
  const int fd = ScratchFile();
  EXPECT_EQ(ftruncate(fd, 0), 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  StartRecords(fd);
  DataLineCount = 0;
  bool bad = false;
  try {
    ConvertLines<Fast, ValueOrThrow>(in);
  } catch (const BadLine&) {
    bad = true;
  }
  HandOverRecords();
  StopRecords();
  std::string records(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, records.data(), records.size(), 0), static_cast<ssize_t>(records.size()));
  return {records, DataLineCount, bad};
}

}  // namespace

std::vector<LoopKind> Loops(const ConverterVariant& variant) {
  Variant = &variant;
  const bool hex = variant.NumberPrefix == "$";
  std::vector<LoopKind> loops{{"plain", false, Run<fast_line::NoChunk>}};
  loops.push_back(hex ? LoopKind{"baseline", true, Run<fast_line::HexChunk>}
                      : LoopKind{"baseline", true, Run<fast_line::DecimalChunk>});
#if defined(POUR_WIDE_CHUNKS)
  if (WideChunksUsable()) {
    loops.push_back(hex ? LoopKind{"wide", true, Run<HexChunkAvx2>} : LoopKind{"wide", true, Run<DecimalChunkAvx2>});
  }
#endif
  return loops;
}

LoopOutcome PlainOutcome(const ConverterVariant& variant, const std::string& bytes) {
  Variant = &variant;
  return Run<fast_line::NoChunk>(bytes, bytes.size() + 1, bytes.size() + kLineLook + 1);
}
