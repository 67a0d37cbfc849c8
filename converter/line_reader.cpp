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

bool CutSpan(SpanCarry& carry, unsigned char* buffer, size_t capacity, SourceReadFn read, void* context, SpanCut& cut) {
  cut = SpanCut{};
  std::memcpy(buffer, carry.Bytes, carry.Length);
  const size_t fresh = carry.Length;  // the bytes before it were looked at already
  size_t got = 0;
  const int code = read(context, buffer + fresh, capacity - fresh, got);
  size_t begin = 0, end = fresh + got;
  carry.Length = 0;
  if (code != 0 || got == 0) {
    // A failed read: nothing behind the spans before. The end: the unfinished line is the last.
    cut.ReadCode = code;
    cut.End = code != 0 ? 0 : end;
    cut.Last = true;
    return true;
  }
  if (carry.DropLf) {
    carry.DropLf = false;
    if (buffer[0] == kLf) begin = 1;
  }
  if (carry.Skipping) {
    const size_t at = begin + FindLineEnd(buffer + begin, end - begin);
    if (at == end) return false;  // all of the block is the long line's
    if (buffer[at] == kEndOfFileMark) {
      cut.Begin = cut.End = at;
      cut.Last = true;
      return true;
    }
    carry.Skipping = false;
    begin = at + 1;
    if (begin == end) {
      carry.DropLf = true;
    } else if (buffer[begin] == kLf) {
      ++begin;
    }
  }
  // The last line end of the block, or a byte 26 behind it, which ends the input there. A byte
  // 26 before that line end is met by the span's conversion: the reads behind it are not looked
  // at, which spares the reading a look at every byte.
  size_t lineEnd = end;
  while (lineEnd > begin && buffer[lineEnd - 1] != kCr && buffer[lineEnd - 1] != kEndOfFileMark) --lineEnd;
  if (lineEnd > begin && buffer[lineEnd - 1] == kEndOfFileMark) {
    cut.Begin = begin;
    cut.End = end;
    cut.Last = true;
    return true;
  }
  if (lineEnd > begin) {
    if (lineEnd == end) {
      carry.DropLf = true;
    } else if (buffer[lineEnd] == kLf) {
      ++lineEnd;
    }
  }
  cut.Begin = begin;
  if (end - lineEnd >= kLineLook) {
    // The line's text and whether it is cut are all held; its end is looked for next.
    carry.Skipping = true;
    cut.RunsOn = true;
    cut.End = end;
  } else {
    carry.Length = end - lineEnd;
    std::memcpy(carry.Bytes, buffer + lineEnd, carry.Length);
    cut.End = lineEnd;
  }
  return true;
}
