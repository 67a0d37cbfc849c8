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

}  // namespace

void HandOverConsole(CheckSite site) {
  size_t used = ConsoleUsed.load(std::memory_order_relaxed);
  if (used == 0) return;
  BlockInterrupts();
  size_t written;
  int code = HostWrite(kStdOut, ConsoleBuffer, used, written);
  ConsoleUsed.store(0, std::memory_order_relaxed);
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

void WriteBytes(const unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) Put(static_cast<char>(data[i]));
}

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
  size_t used = ConsoleUsed.load(std::memory_order_acquire);
  if (used == 0 || (signalSafe && StdoutIsCharDevice)) return;
  size_t written;
  (void)HostWrite(kStdOut, ConsoleBuffer, used, written);
  ConsoleUsed.store(0, std::memory_order_relaxed);
}
