#include "converter/chunks/builds.h"

namespace {

bool Always() { return true; }

#if defined(POUR_CHUNKS_AVX2)
// Asked here, in code built for every processor of the machine, not beside the build it asks for.
bool HasAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"); }
#endif

// CMake defines POUR_CHUNKS_NAME for each build it compiles for this machine.
constexpr ChunkBuild kBuilds[] = {
#if defined(POUR_CHUNKS_AVX2)
    {"avx2", HasAvx2, &kAvx2Chunks},
#endif
#if defined(POUR_CHUNKS_SSE2)
    {"sse2", Always, &kSse2Chunks},
#endif
    {"words", Always, &kWordChunks},
};

}  // namespace

std::span<const ChunkBuild> ChunkBuilds() { return kBuilds; }

const ChunkBuild& ChosenChunkBuild() {
  for (const ChunkBuild& build : kBuilds)
    if (build.Usable()) return build;
  return kBuilds[sizeof kBuilds / sizeof kBuilds[0] - 1];
}
