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
// A build file (build_*.cpp) names its instruction set once, in FAST_LINE_ISA, and includes its
// layer_*.h, which fails to compile where the compiler's flags do not give that set; the layer
// is then the one that header names for it.

#include "converter/chunks/isa_namespace.h"

#define FAST_LINE_PASTE(a, b) a##b
#define FAST_LINE_LAYER_OF(isa) FAST_LINE_PASTE(FAST_LINE_LAYER_, isa)

namespace fast_line {
inline namespace FAST_LINE_ISA {
using Layer = FAST_LINE_LAYER_OF(FAST_LINE_ISA);
}  // namespace FAST_LINE_ISA
}  // namespace fast_line
