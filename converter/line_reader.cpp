#include "converter/line_reader.h"

#include <cstring>

namespace {

// The first CR or byte 26 in [p, p + size), or size.
size_t FindLineEnd(const unsigned char* p, size_t size) {
  size_t i = 0;
  while (i < size && p[i] != kCr && p[i] != kEndOfFileMark) ++i;
  return i;
}

// Passes over the rest of a line (of any length) and its line end.
void FinishLine(InputBlock& in) {
  for (;;) {
    const size_t skip = FindLineEnd(in.Buffer + in.Position, in.End - in.Position);
    in.Position += skip;
    if (in.Position < in.End) break;
    if (in.Drained) return;
    in.Position = in.End = 0;
    FillWindow(in);
    if (in.Position == in.End) return;
  }
  if (in.Buffer[in.Position] == kEndOfFileMark) return;  // left unread: the input ends there
  ++in.Position;                                          // the CR
  // Only a cut line, whose text is held elsewhere, can need a refill to see the byte after it.
  if (in.Position == in.End && !in.Drained) {
    in.Position = in.End = 0;
    FillWindow(in);
  }
  if (in.Position < in.End && in.Buffer[in.Position] == kLf) ++in.Position;
}

}  // namespace

void FillWindow(InputBlock& in) {
  const size_t left = in.End - in.Position;
  if (left >= kLineWindow || in.Drained) return;
  std::memmove(in.Buffer, in.Buffer + in.Position, left);
  in.Position = 0;
  in.End = left;
  while (in.End < kLineWindow) {
    const size_t got = in.Read(in.Context, in.Buffer + in.End, in.Capacity - in.End);
    if (got == 0) {
      in.Drained = true;
      return;
    }
    in.End += got;
  }
}

bool AtEnd(InputBlock& in) {
  KeepWindow(in);
  return in.Position == in.End || in.Buffer[in.Position] == kEndOfFileMark;
}

LineView ReadLine(InputBlock& in) {
  KeepWindow(in);
  const unsigned char* start = in.Buffer + in.Position;
  const size_t readable = in.End - in.Position;
  const size_t limit = readable < ShortString::kCapacity ? readable : ShortString::kCapacity;
  const size_t length = FindLineEnd(start, limit);
  LineView line{start, length, false};
  in.Position += length;
  if (length == ShortString::kCapacity && readable > length && start[length] != kCr &&
      start[length] != kEndOfFileMark) {
    // Passing over the rest may refill the block under the text.
    std::memcpy(in.Held, start, length);
    line.Text = in.Held;
    line.Cut = true;
  }
  FinishLine(in);
  return line;
}
