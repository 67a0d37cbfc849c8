/*
 * Tells whether the running processor has both AVX2 and BMI1.
 */
#include "converter/fast_line_avx2.h"

bool WideChunksUsable() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi"); }
