// The fast path in AVX2 and BMI1, built with -mavx2 -mbmi (CMakeLists.txt): the classes of a
// chunk take half the instructions. Run only where the processor has both (builds.cpp).
#define FAST_LINE_ISA avx2
#include "converter/chunks/layer_avx2.h"
// The kernels over the layer just named.
#include "converter/chunks/chunks.h"

#include "converter/chunks/builds.h"

extern const fast_line::ChunkFunctions kAvx2Chunks = fast_line::avx2::kChunkFunctions;
