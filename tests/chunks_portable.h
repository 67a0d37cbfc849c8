#pragma once
// The chunk functions built as a machine without SSE2 or AVX2 builds them, for the tests here.

#include "converter/chunks/contract.h"

fast_line::Taken HexChunkPortable(const unsigned char* p, unsigned char* out);
fast_line::Taken DecimalChunkPortable(const unsigned char* p, unsigned char* out);
fast_line::Taken HexChunksPortable(const unsigned char* p, size_t look, fast_line::RecordSpace records);
fast_line::Taken DecimalChunksPortable(const unsigned char* p, size_t look, fast_line::RecordSpace records);
