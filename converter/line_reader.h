#pragma once
// The line rules of all text input, over a block of bytes refilled from a source.
//
//  - CR (13) ends a line; an LF (10) directly after that CR is dropped with it; any other LF is
//    an ordinary character.
//  - Byte 26 ends the input; neither it nor anything behind it is read.
//  - A line's text is at most 255 characters; the rest of a longer line, up to and including
//    its line end, is passed over.
// Where the source's reads happen to end has no effect on the lines. The source is read only
// when the bytes held contain no whole line, so that a line that has arrived is taken at once
// even when the source then pauses.

#include <cstddef>

#include "converter/number_syntax.h"

inline constexpr unsigned char kCr = 13;
inline constexpr unsigned char kLf = 10;
inline constexpr unsigned char kEndOfFileMark = 26;

// 255 characters and the byte behind them: enough to tell a line's text, and whether it is cut.
inline constexpr size_t kLineLook = ShortString::kCapacity + 1;

// Reads at most `capacity` bytes into `buffer`; 0 only at the end of the source. A failing read
// ends the process itself.
using ReadBlockFn = size_t (*)(void* context, unsigned char* buffer, size_t capacity);

struct InputBlock {
  unsigned char* Buffer;
  size_t Capacity;  // more than kLineLook
  ReadBlockFn Read;
  void* Context;
  size_t Position = 0;   // the next unread byte
  size_t End = 0;        // one past the last byte read
  bool Drained = false;  // the source has no more bytes
  bool DropLf = false;   // the last line's CR was the last byte held: an LF read next is dropped
  unsigned char Held[ShortString::kCapacity] = {};  // the text of a cut line, which the block cannot keep
};

struct LineView {
  const unsigned char* Text;  // valid until the next call on the block
  size_t Length;              // at most 255
  bool Cut;                   // characters other than CR and byte 26 followed the 255th
};

// Drops the LF that follows the last line's CR, once it is held.
inline void SettleLineEnd(InputBlock& in) {
  if (in.DropLf && in.Position < in.End) [[unlikely]] {
    in.Position += in.Buffer[in.Position] == kLf;
    in.DropLf = false;
  }
}

// Whether no byte is left or the next one is byte 26. Consumes nothing; reads the source only
// when no whole line is held.
bool AtEnd(InputBlock& in);

// Reads the next line; only while !AtEnd(in).
LineView ReadLine(InputBlock& in);

// The cutting of a source into spans of whole lines, block by block, for the threaded pass:
// each block is one read behind the bytes the last one carried, and its whole lines are a span
// that the per-line loop can convert alone. The same rules as above, carried from block to
// block: an unfinished line shorter than the look moves to the next block, a line longer than
// the look keeps its text and look in its span and the rest is passed over, read after read,
// an LF after a CR that ended a block is dropped, and byte 26 behind a block's last line end
// ends the input there (one before it is met by the span's conversion).

// As HostRead: the failure code or 0, and `got` 0 only at the end.
using SourceReadFn = int (*)(void* context, unsigned char* buffer, size_t capacity, size_t& got);

struct SpanCarry {
  unsigned char Bytes[kLineLook];
  size_t Length = 0;      // an unfinished line, shorter than the look, moves to the next block
  bool Skipping = false;  // inside a line longer than the look, whose text a span has had
  bool DropLf = false;    // the last block ended with a CR: an LF that comes next is dropped
};

struct SpanCut {
  // The span's bytes [Begin, End) of the block are whole lines; the last may run on past End
  // (a line longer than the look, or the input's last line).
  size_t Begin = 0;
  size_t End = 0;
  bool Last = false;    // no span follows
  bool RunsOn = false;  // the last line runs on past End: a line longer than the look
  int ReadCode = 0;     // the read failed with this code: no bytes, and the last
};

// One read into `buffer` (of `capacity` bytes, more than the look) behind the carried bytes, and
// the span it gives; false where all it read was inside a line longer than the look, so that
// the next read goes into the same block.
bool CutSpan(SpanCarry& carry, unsigned char* buffer, size_t capacity, SourceReadFn read, void* context, SpanCut& cut);
