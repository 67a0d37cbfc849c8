#pragma once
// The one pass over the input: every data line becomes one 4-byte record of the output.

#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/chunks/builds.h"
#include "converter/line_reader.h"
#include "converter/program_state.h"
#include "converter/variant.h"

// The input is read in blocks of this many bytes (and a line's look behind them).
#ifndef POUR_INPUT_BLOCK_SIZE
#define POUR_INPUT_BLOCK_SIZE (size_t{1} << 18)
#endif
inline constexpr size_t kInputBlockSize = POUR_INPUT_BLOCK_SIZE;

// The run of chunk functions of `build` that serves `variant`'s numbers.
inline fast_line::ChunksFn FastChunksFor(const ConverterVariant& variant, const ChunkBuild& build) {
  return variant.Syntax == NumberSyntax::Hex ? build.Functions->HexChunks : build.Functions->DecimalChunks;
}

// Opens InName, creates OutName, converts, closes both and writes the summary. Ends the
// process itself when the input cannot be opened, is the output file too, a line is not a
// number, or an operation fails.
void ConvertFile();
