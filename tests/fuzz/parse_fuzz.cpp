// Any number text: ParseLongInt against a second, plainly written reading of the syntax, and
// the fast paths against the plain one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "converter/chunks/builds.h"
#include "converter/conversion.h"
#include "converter/number_syntax.h"
#include "converter/variant.h"
#include "frame/value_record.h"

namespace {

// Whether `s` is a number, and its value, by the syntax alone (64-bit arithmetic, no limit trick).
bool Reference(const unsigned char* s, size_t n, int32_t& value) {
  size_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const bool hex = i < n && s[i] == '$';
  if (hex) ++i;
  if (i == n) return false;
  uint64_t magnitude = 0;
  size_t significant = 0;
  for (; i < n; ++i) {
    int d;
    if (s[i] >= '0' && s[i] <= '9')
      d = s[i] - '0';
    else if (hex && s[i] >= 'a' && s[i] <= 'f')
      d = s[i] - 'a' + 10;
    else if (hex && s[i] >= 'A' && s[i] <= 'F')
      d = s[i] - 'A' + 10;
    else
      return false;
    if (magnitude != 0 || d != 0) ++significant;
    if (significant > 10) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  if (hex) {
    if (magnitude > 0xFFFFFFFFu) return false;
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  if (magnitude > (negative ? 2147483648u : 2147483647u)) return false;
  value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > ShortString::kCapacity) return 0;
  ShortString text;
  text.Append(data, size);
  const ParseResult r = ParseLongInt(text);
  int32_t expected = 0;
  const bool ok = Reference(data, size, expected);
  if (ok != (r.ErrorPosition == 0)) abort();
  if (ok && r.Value != expected) abort();
  if (!ok && (r.Value != 0 || r.ErrorPosition > size + 1)) abort();

  // The same bytes as a line (which never holds a CR or byte 26): whatever a fast path takes,
  // the plain path takes alike.
  if (std::memchr(data, '\r', size) != nullptr || std::memchr(data, 26, size) != nullptr) return 0;
  unsigned char line[ShortString::kCapacity + fast_line::kChunkLook];
  std::memset(line, 'Z', sizeof line);
  std::memcpy(line, data, size);
  line[size] = '\r';
  line[size + 1] = '\n';
  for (const ChunkBuild& build : ChunkBuilds()) {
    if (!build.Usable()) continue;
    for (const ConverterVariant* variant : {&kHexpourVariant, &kNumpourVariant}) {
      unsigned char out[fast_line::kChunkRecordRoom];
      const auto [taken, lines] = OneChunk(FastChunksFor(*variant, build), line, out);
      if (taken == 0) continue;
      if (lines == 0) {  // passed over: only an "@" line may be
        if (size == 0 || data[0] != '@' || taken != size + 2) abort();
        continue;
      }
      const int32_t fastValue = LoadValueRecord(out);
      int32_t plainValue;
      const LineView view{line, size, false};
      if (lines != 1 || taken != size + 2 || !ParseLine(*variant, view, plainValue) || plainValue != fastValue) abort();
    }
  }
  return 0;
}
