#pragma once
// The chunk functions built for processors with AVX2 and BMI1, where the classification of a
// chunk takes half the instructions. Present when POUR_WIDE_CHUNKS is set.

#include "converter/chunks/contract.h"

// Whether this processor can run them.
bool WideChunksUsable();

fast_line::Taken HexChunkAvx2(const unsigned char* p, unsigned char* out);
fast_line::Taken DecimalChunkAvx2(const unsigned char* p, unsigned char* out);
fast_line::Taken HexChunksAvx2(const unsigned char* p, size_t look, fast_line::RecordSpace records);
fast_line::Taken DecimalChunksAvx2(const unsigned char* p, size_t look, fast_line::RecordSpace records);
