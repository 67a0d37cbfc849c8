// The fast path in SSE2, which every x86-64 processor has.
#define FAST_LINE_ISA sse2
#include "converter/chunks/layer_sse2.h"
// The kernels over the layer just named.
#include "converter/chunks/chunks.h"

#include "converter/chunks/builds.h"

extern const fast_line::ChunkFunctions kSse2Chunks = fast_line::sse2::kChunkFunctions;
