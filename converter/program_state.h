#pragma once
// The program-wide variables: the driver sets the names before the pass, the pass reads them
// and counts its data lines.

#include <cstdint>
#include <string>

#include "converter/variant.h"

extern const ConverterVariant* Variant;
extern std::string InName;
extern std::string OutName;

// The data lines met so far in the pass.
extern uint64_t DataLineCount;
