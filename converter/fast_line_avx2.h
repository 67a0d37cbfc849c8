#pragma once
// The chunk functions of fast_line.h built for processors with AVX2 and BMI1, where the
// classification of a chunk takes half the instructions. Present when POUR_WIDE_CHUNKS is set.

#include <atomic>
#include <cstddef>

// Whether this processor can run them.
bool WideChunksUsable();

size_t HexChunkAvx2(const unsigned char* p, unsigned char* out, size_t& lines);
size_t DecimalChunkAvx2(const unsigned char* p, unsigned char* out, size_t& lines);
size_t HexChunksAvx2(const unsigned char* p, size_t look, unsigned char* out, size_t room, std::atomic<size_t>& fill,
                     size_t base, size_t& lines);
size_t DecimalChunksAvx2(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                         std::atomic<size_t>& fill, size_t base, size_t& lines);
