#pragma once
// The chunk functions built as a machine without SSE2 or AVX2 builds them, for the tests here.

#include <atomic>
#include <cstddef>

size_t HexChunkPortable(const unsigned char* p, unsigned char* out, size_t& lines);
size_t DecimalChunkPortable(const unsigned char* p, unsigned char* out, size_t& lines);
size_t HexChunksPortable(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                         std::atomic<size_t>& fill, size_t base, size_t& lines);
size_t DecimalChunksPortable(const unsigned char* p, size_t look, unsigned char* out, size_t room,
                             std::atomic<size_t>& fill, size_t base, size_t& lines);
