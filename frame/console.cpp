#include "frame/console.h"

#include <atomic>

#include "frame/host.h"
#include "frame/interrupt.h"
#include "frame/process.h"

bool StdoutIsCharDevice = false;

namespace {

char ConsoleBuffer[kConsoleBufferSize];
// Read by the interruption's handler (a signal handler, or on Windows another thread): a
// character counts only once it is stored, which the release store of the count publishes.
std::atomic<size_t> ConsoleUsed{0};

// Writes what waits in the buffer and empties it; the host's result.
int WriteOut() {
  const size_t used = ConsoleUsed.load(std::memory_order_acquire);
  if (used == 0) return 0;
  size_t written;
  const int code = HostWrite(kStdOut, ConsoleBuffer, used, written);
  ConsoleUsed.store(0, std::memory_order_relaxed);
  return code;
}

}  // namespace

void HandOverConsole(CheckSite site) {
  BlockInterrupts();
  const int code = WriteOut();
  UnblockInterrupts();
  // A character device may take fewer bytes than given; that is no failure.
  if (code != 0 && !(StdoutIsCharDevice && code == 101)) RunError(code, site);
}

namespace {

void Put(char c) {
  size_t used = ConsoleUsed.load(std::memory_order_relaxed);
  ConsoleBuffer[used] = c;
  ConsoleUsed.store(used + 1, std::memory_order_release);
  if (used + 1 == kConsoleBufferSize) [[unlikely]]
    HandOverConsole(CheckSite::ConsoleFull);
}

}  // namespace

void WriteText(std::string_view text) {
  for (char c : text) Put(c);
}

void WriteCount(uint64_t count) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  while (n > 0) Put(digits[--n]);
}

void WriteLineEnd() { WriteText("\r\n"); }

void EndMessage() {
  if (StdoutIsCharDevice) HandOverConsole(CheckSite::ConsoleMessage);
}

void FlushConsoleQuietly(bool signalSafe) {
  if (signalSafe && StdoutIsCharDevice) return;
  (void)WriteOut();
}
