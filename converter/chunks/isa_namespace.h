#pragma once
// Each instruction set the chunk functions are built for has a namespace of its own (inline in
// fast_line), so that no inline function compiled for a wider one can stand in for a plain one
// at link time. A build file (build_*.cpp) sets FAST_LINE_ISA before it includes the kernels.
#ifndef FAST_LINE_ISA
#error "FAST_LINE_ISA names the instruction set of a build of the kernels (build_*.cpp)"
#endif
