#pragma once
// Each instruction set the chunk functions are built for has a namespace of its own (inline in
// fast_line), so that no inline function compiled for a wider one can stand in for a plain one
// at link time. A file built for another sets FAST_LINE_ISA before it includes chunks.h.
#ifndef FAST_LINE_ISA
#define FAST_LINE_ISA baseline
#endif
