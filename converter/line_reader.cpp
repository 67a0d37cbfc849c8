#include "converter/line_reader.h"

#include <cstring>

namespace {

// The first CR or byte 26 in [p, p + size), or size.
size_t FindLineEnd(const unsigned char* p, size_t size) {
  size_t i = 0;
  while (i < size && p[i] != kCr && p[i] != kEndOfFileMark) ++i;
  return i;
}

// One read of the source behind the bytes still held, which move to the front.
void Refill(InputBlock& in) {
  const size_t left = in.End - in.Position;
  std::memmove(in.Buffer, in.Buffer + in.Position, left);
  in.Position = 0;
  in.End = left;
  const size_t got = in.Read(in.Context, in.Buffer + in.End, in.Capacity - in.End);
  in.End += got;
  in.Drained = got == 0;
}

// Whether the bytes held tell the next line's text and where it ends, or the end of the input.
bool LineInHand(InputBlock& in) {
  SettleLineEnd(in);
  if (in.Drained) return true;
  if (in.DropLf) return false;  // nothing held
  const size_t held = in.End - in.Position;
  return held >= kLineLook || FindLineEnd(in.Buffer + in.Position, held) < held;
}

// Passes over the rest of a line (of any length) and its line end.
void FinishLine(InputBlock& in) {
  for (;;) {
    in.Position += FindLineEnd(in.Buffer + in.Position, in.End - in.Position);
    if (in.Position < in.End || in.Drained) break;
    Refill(in);
  }
  if (in.Position == in.End || in.Buffer[in.Position] == kEndOfFileMark) return;  // the mark is left unread
  ++in.Position;                                                                  // the CR
  in.DropLf = true;
  SettleLineEnd(in);
}

}  // namespace

bool AtEnd(InputBlock& in) {
  while (!LineInHand(in)) Refill(in);
  return in.Position == in.End || in.Buffer[in.Position] == kEndOfFileMark;
}

// AtEnd made sure a line is held.
LineView ReadLine(InputBlock& in) {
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
