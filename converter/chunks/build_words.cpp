// The fast path in 64-bit words: the build of every machine, and the only one where there are
// no vector instructions (DOS, aarch64, s390x).
#define FAST_LINE_ISA words
#include "converter/chunks/layer_words.h"
// The kernels over the layer just named.
#include "converter/chunks/chunks.h"

#include "converter/chunks/builds.h"

extern const fast_line::ChunkFunctions kWordChunks = fast_line::words::kChunkFunctions;
