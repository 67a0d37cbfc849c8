// The threaded pass against the single pass on one input, over blocks of a few hundred bytes
// read in short pieces: the same records, count and bad line, and up to the single pass's stop
// (a bad line, byte 26) the same reads. A target of its own: starting the threads makes each run slow.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "converter/variant.h"
#include "loop_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t readSize = 1 + size % 300;
  const size_t capacity = 257 + size % 200;
  for (const ConverterVariant* variant : {&kHexpourVariant, &kNumpourVariant}) {
    const LoopKind fast = Loops(*variant).back();
    const LoopOutcome single = fast.run(bytes, readSize, capacity);
    const LoopOutcome spans = fast.runSpans(bytes, readSize, capacity, 2 + static_cast<unsigned>(size % 3));
    if (spans != single || spans.reads.size() < single.reads.size()) std::abort();
    if (!single.bad && bytes.find('\x1a') == std::string::npos && spans.reads.size() != single.reads.size()) std::abort();
    for (size_t i = 0; i < single.reads.size(); ++i) {
      if (spans.reads[i] != single.reads[i]) std::abort();
    }
  }
  return 0;
}
