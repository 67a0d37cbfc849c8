// The whole per-line loop on one input buffer: with the fast paths and with the plain path
// alone, the same records, the same count and the same bad line. Built with blocks of a few
// records and lines, so that the record block fills at every place a chunk can leave it.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/conversion.h"
#include "converter/conversion_loop.h"
#include "converter/fast_line.h"
#include "converter/fast_line_avx2.h"
#include "converter/variant.h"
#include "frame/records.h"

namespace {

struct BadLine {};

int32_t ValueOrThrow(const LineView& line) {
  int32_t value;
  if (!ParseLine(*Variant, line, value)) throw BadLine{};
  return value;
}

struct Source {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

size_t Read(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<Source*>(context);
  HandOverRecords();  // as the pass does before each read
  // Short reads, so that lines straddle refills.
  const size_t n = std::min({capacity, s.size - s.offset, size_t{700}});
  std::memcpy(buffer, s.data + s.offset, n);
  s.offset += n;
  return n;
}

struct Outcome {
  std::string records;
  uint64_t lines;
  bool bad;
  bool operator==(const Outcome&) const = default;
};

template <FastChunkFn Fast>
Outcome Convert(const uint8_t* data, size_t size) {
  static unsigned char buffer[4096];
  static const int file = fileno(std::tmpfile());
  Source source{data, size, 0};
  InputBlock in{buffer, sizeof buffer, Read, &source};
  if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0) abort();
  StartRecords(file);
  DataLineCount = 0;
  bool bad = false;
  try {
    ConvertLines<Fast, ValueOrThrow>(in);
  } catch (const BadLine&) {
    bad = true;
  }
  HandOverRecords();
  StopRecords();
  std::string records(static_cast<size_t>(lseek(file, 0, SEEK_END)), '\0');
  if (pread(file, records.data(), records.size(), 0) != static_cast<ssize_t>(records.size())) abort();
  return {records, DataLineCount, bad};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  Variant = &kHexpourVariant;
  const Outcome hex = Convert<fast_line::NoChunk>(data, size);
  if (Convert<fast_line::HexChunk>(data, size) != hex) abort();
  Variant = &kNumpourVariant;
  const Outcome decimal = Convert<fast_line::NoChunk>(data, size);
  if (Convert<fast_line::DecimalChunk>(data, size) != decimal) abort();
#if defined(POUR_WIDE_CHUNKS)
  if (WideChunksUsable()) {
    Variant = &kHexpourVariant;
    if (Convert<HexChunkAvx2>(data, size) != hex) abort();
    Variant = &kNumpourVariant;
    if (Convert<DecimalChunkAvx2>(data, size) != decimal) abort();
  }
#endif
  return 0;
}
