#pragma once
// The layer of this build: the one place that tells the instruction sets apart. The kernels use
// only what every layer has, under the same names:
//   Ops                  a part of the chunk (8, 16 or 32 bytes): Load, the byte tests Equal,
//                        Decimal and Hex, Or, and Bits (a test's answer, bit i for byte i)
//   DecimalValue         1 to 10 decimal digits        (plain form: WordDecimalValue)
//   ShortDecimalValue    1 to 8 decimal digits         (plain form: WordShortDecimalValue)
//   kNarrowDecimals      whether lines of 1 to 4 digits are quicker with NarrowValue
//   kNarrowFours         whether the layer has NarrowFour: four NarrowDigits as records
//                        (plain form: NarrowValue); a kernel that uses it takes the layer
//                        as a template parameter and tests this with if constexpr
//   HexFour              four lines of 1 to 8 hexadecimal digits as records (plain form: HexValue)
//   ByteLines            sixteen lines of 2 hexadecimal digits and CR LF as records
//
// FAST_LINE_PORTABLE builds the words' layer on a machine that has wider instructions, so that
// it is tested there too.

#include "converter/chunks/isa_namespace.h"

#if defined(FAST_LINE_PORTABLE) || !defined(__SSE2__)
#include "converter/chunks/layer_words.h"
#define FAST_LINE_LAYER WordLayer
#elif defined(__AVX2__) && defined(__SSSE3__)
#include "converter/chunks/layer_avx2.h"
#define FAST_LINE_LAYER Avx2Layer
#else
#include "converter/chunks/layer_sse2.h"
#define FAST_LINE_LAYER Sse2Layer
#endif

namespace fast_line {
inline namespace FAST_LINE_ISA {
using Layer = FAST_LINE_LAYER;
}  // namespace FAST_LINE_ISA
}  // namespace fast_line
#undef FAST_LINE_LAYER
