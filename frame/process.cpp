#include "frame/process.h"

#include "frame/console.h"
#include "frame/host.h"
#include "frame/interrupt.h"
#include "frame/records.h"

namespace {

// Written a character at a time without the buffer, after everything that waited in it.
void WriteReport(int code, CheckSite site) {
  char report[] = "Runtime error 000 at 0000:0000.\r\n";
  report[14] = static_cast<char>('0' + code / 100 % 10);
  report[15] = static_cast<char>('0' + code / 10 % 10);
  report[16] = static_cast<char>('0' + code % 10);
  const auto where = static_cast<unsigned>(site);
  for (int i = 0; i < 4; ++i) report[26 + i] = "0123456789ABCDEF"[(where >> (12 - 4 * i)) & 0xF];
  for (size_t i = 0; i + 1 < sizeof report; ++i) {
    size_t written;
    if (HostWrite(kStdOut, &report[i], 1, written) != 0) break;
  }
}

}  // namespace

void StartProcess() {
  TakeOverInterrupts();
  StdoutIsCharDevice = HostIsCharDevice(kStdOut);
}

void EndProcess(int status) {
  HandOverConsole(CheckSite::ConsoleEnd);
  BlockInterrupts();
  GiveBackInterrupts();
  HostExit(status);
}

void RunError(int code, CheckSite site) {
  BlockInterrupts();
  HandOverRecordsQuietly();
  FlushConsoleQuietly(false);
  GiveBackInterrupts();
  WriteReport(code, site);
  HostExit(code);
}
