#include "frame/console.h"

#include <atomic>

#include "frame/codes.h"
#include "frame/hand_over.h"
#include "frame/host.h"

bool StdoutIsCharDevice = false;

namespace {

char ConsoleBuffer[kConsoleBufferSize];
// Read by the interruption's handler (a signal handler, or on Windows another thread): a
// character counts only once it is stored, which the release store of the count publishes.
std::atomic<size_t> ConsoleUsed{0};

// Writes what waits in the buffer and empties it; the host's result.
int WriteOut() {
  BeginHandOver(HandOver::Console);
  const size_t used = ConsoleUsed.load(std::memory_order_acquire);
  int code = 0;
  if (used != 0) {
    size_t written;
    code = HostWrite(kStdOut, ConsoleBuffer, used, written);
    // A character device may take fewer bytes than given; that is no failure.
    if (code == 0 && written < used && !StdoutIsCharDevice) code = kShortWriteCode;
    ConsoleUsed.store(0, std::memory_order_release);
  }
  EndHandOver(HandOver::Console);
  return code;
}

void Put(char c) {
  const size_t used = ConsoleUsed.load(std::memory_order_relaxed);
  ConsoleBuffer[used] = c;
  ConsoleUsed.store(used + 1, std::memory_order_release);
  if (used + 1 == kConsoleBufferSize) [[unlikely]]
    HandOverConsole(CheckSite::ConsoleFull);
}

}  // namespace

void HandOverConsole(CheckSite site) { Check(WriteOut(), site); }

void HandOverConsoleQuietly() { (void)WriteOut(); }

void DropConsole() { ConsoleUsed.store(0, std::memory_order_release); }

std::string_view ConsoleWaiting() { return {ConsoleBuffer, ConsoleUsed.load(std::memory_order_acquire)}; }

void WriteText(std::string_view text) {
  for (char c : text) Put(c);
}

std::string_view CountText(uint64_t count, char (&digits)[kCountDigits]) {
  size_t at = kCountDigits;
  do {
    digits[--at] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  return {digits + at, kCountDigits - at};
}

void WriteCount(uint64_t count) {
  char digits[kCountDigits];
  WriteText(CountText(count, digits));
}

void WriteLineEnd() { WriteText("\r\n"); }

void EndMessage() {
  if (StdoutIsCharDevice) HandOverConsole(CheckSite::ConsoleMessage);
}
