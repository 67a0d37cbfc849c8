// Any bytes, read as lines in one piece and in reads of sizes the fuzzer chooses: the same lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/line_reader.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t offset;
  const uint8_t* sizes;  // one read size per byte, 1 to 256; then whole
  size_t sizeCount;
  size_t next;
};

// Takes one entry of `sizes` per call, then asks for the full capacity: a byte of 4 asks for 5. As
// the request is at least 1, a nonzero capacity gets 0 only once the data is used up.
size_t Read(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<Source*>(context);
  size_t want = s.next < s.sizeCount ? size_t{s.sizes[s.next++]} + 1 : capacity;
  want = std::min({want, capacity, s.size - s.offset});
  std::memcpy(buffer, s.data + s.offset, want);
  s.offset += want;
  return want;
}

// `source` is a copy, so each call starts again at offset 0.
std::vector<std::string> Lines(Source source, size_t capacity) {
  std::vector<unsigned char> buffer(capacity);
  InputBlock in{buffer.data(), capacity, Read, &source};
  std::vector<std::string> lines;
  while (!AtEnd(in)) {
    const LineView line = ReadLine(in);
    if (line.Length > ShortString::kCapacity) abort();
    lines.emplace_back(reinterpret_cast<const char*>(line.Text), line.Length);
    // The mark makes a cut line compare unequal to a whole one with the same text.
    lines.back() += line.Cut ? '+' : '.';
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the next are read sizes, held to what is there: of 10 bytes
  // with a first byte of 3, three are sizes and six are text.
  const size_t sizeCount = std::min<size_t>(data[0], size - 1);
  const uint8_t* sizes = data + 1;
  const uint8_t* bytes = data + 1 + sizeCount;
  const size_t byteCount = size - 1 - sizeCount;
  const auto whole = Lines({bytes, byteCount, 0, nullptr, 0, 0}, 1 << 16);
  if (Lines({bytes, byteCount, 0, sizes, sizeCount, 0}, kLineLook + 1) != whole) abort();
  if (Lines({bytes, byteCount, 0, sizes, sizeCount, 0}, 1000) != whole) abort();
  return 0;
}
