// The whole per-line loop on one input: with every chunk set and with the plain path alone, the
// same records, the same count and the same bad line, the input read in short pieces so that
// lines straddle the reads. Built with blocks of a few records and lines (pourcore_edge), so
// that the record block fills at every place a chunk can leave it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "converter/variant.h"
#include "loop_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const ConverterVariant* variant : {&kHexpourVariant, &kNumpourVariant}) {
    const std::vector<LoopKind> loops = Loops(*variant);
    const LoopOutcome plain = loops.front().run(bytes, 700, 4096);
    for (const LoopKind& loop : loops) {
      if (loop.run(bytes, 700, 4096) != plain) std::abort();
    }
  }
  return 0;
}
