#pragma once
// The chunk functions built as a machine without SSE2 or AVX2 builds them, for the tests here.

#include <cstddef>

size_t HexChunkPortable(const unsigned char* p, unsigned char* out, size_t& lines);
size_t DecimalChunkPortable(const unsigned char* p, unsigned char* out, size_t& lines);
