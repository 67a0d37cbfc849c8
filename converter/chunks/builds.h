#pragma once
// The builds of the fast path in this program, one a source file (build_*.cpp), each over the
// layer of one instruction set. The program runs the widest its processor can run; the tests
// and the bench run every one of them.
//
// A new instruction set:
//   1. layer_NAME.h: every member layer.h lists, an #error where the compiler's flags do not
//      give the set, and `#define FAST_LINE_LAYER_NAME` naming its layer;
//   2. build_NAME.cpp, as build_avx2.cpp: FAST_LINE_ISA, the layer, and its ChunkFunctions;
//   3. its line in the list of builds in CMakeLists.txt, with its compiler flags;
//   4. its row in builds.cpp, in order of width, with the test of whether a processor has it.
// The tests and the bench then take it up by themselves.

#include <span>

#include "converter/chunks/contract.h"

struct ChunkBuild {
  const char* Name;
  bool (*Usable)();  // whether this processor can run it
  const fast_line::ChunkFunctions* Functions;
};

// Every build, widest first.
std::span<const ChunkBuild> ChunkBuilds();

// The widest build this processor can run; the words build runs everywhere.
const ChunkBuild& ChosenChunkBuild();

// For the tests: the one chunk function that `run` calls, at p (its look readable), its records
// at out (a chunk's record room): a run given one chunk's look runs one chunk.
inline fast_line::Taken OneChunk(fast_line::ChunksFn run, const unsigned char* p, unsigned char* out) {
  std::atomic<size_t> published{0};
  return run(p, fast_line::kChunkLook, {out, fast_line::kChunkRecordRoom, 0, &published});
}

// The builds' functions (build_*.cpp); only those CMake builds for the machine exist.
extern const fast_line::ChunkFunctions kWordChunks;
extern const fast_line::ChunkFunctions kSse2Chunks;
extern const fast_line::ChunkFunctions kAvx2Chunks;
