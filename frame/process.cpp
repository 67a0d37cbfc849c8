#include "frame/process.h"

#include <atomic>

#include "frame/console.h"
#include "frame/host.h"
#include "frame/interrupt.h"
#include "frame/records.h"

namespace {

std::atomic<HandOver> InFlight{HandOver::None};

enum class Ending { Ordinary, Failure, Interruption };

// Written a character at a time without the buffer, after everything that waited in it.
void WriteReport(int code, CheckSite site) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto where = static_cast<unsigned>(site);
  const char report[] = {'R',
                         'u',
                         'n',
                         't',
                         'i',
                         'm',
                         'e',
                         ' ',
                         'e',
                         'r',
                         'r',
                         'o',
                         'r',
                         ' ',
                         static_cast<char>('0' + code / 100 % 10),
                         static_cast<char>('0' + code / 10 % 10),
                         static_cast<char>('0' + code % 10),
                         ' ',
                         'a',
                         't',
                         ' ',
                         '0',
                         '0',
                         '0',
                         '0',
                         ':',
                         kHex[(where >> 12) & 0xF],
                         kHex[(where >> 8) & 0xF],
                         kHex[(where >> 4) & 0xF],
                         kHex[where & 0xF],
                         '.',
                         '\r',
                         '\n'};
  for (const char c : report) {
    size_t written;
    if (HostWrite(kStdOut, &c, 1, written) != 0 || written != 1) break;
  }
}

// The steps of every end, in their order.
[[noreturn]] void Finish(Ending how, int status, CheckSite site) {
  switch (how) {
    case Ending::Ordinary:
      HandOverRecords();
      HandOverConsole(CheckSite::ConsoleEnd);
      break;
    case Ending::Failure:
      HandOverRecordsQuietly();
      HandOverConsoleQuietly();
      break;
    case Ending::Interruption: {
      HandOver inFlight = InFlight.exchange(HandOver::Ending);
      if (inFlight == HandOver::Ending) AwaitInterruptedEnd();  // another handler is ending the run
      inFlight = SettleHandOver(inFlight);
      HandOverRecordsAtInterrupt(inFlight == HandOver::Records);
      HandOverConsoleAtInterrupt(inFlight == HandOver::Console);
      break;
    }
  }
  GiveBackInterrupts();
  if (how == Ending::Failure) WriteReport(status, site);
  HostExit(status);
}

}  // namespace

void StartProcess() {
  TakeOverInterrupts();
  // A closed standard output is no character device: decided before its number is kept.
  StdoutIsCharDevice = HostIsCharDevice(kStdOut);
  HostStart();
}

void EndProcess(int status) { Finish(Ending::Ordinary, status, CheckSite{}); }

void RunError(int code, CheckSite site) { Finish(Ending::Failure, code, site); }

void EndInterrupted() { Finish(Ending::Interruption, kStatusInterrupted, CheckSite{}); }

void BeginHandOver(HandOver which) {
  HandOver expected = HandOver::None;
  if (!InFlight.compare_exchange_strong(expected, which)) AwaitInterruptedEnd();
}

void EndHandOver() {
  if (InFlight.exchange(HandOver::None) == HandOver::Ending) AwaitInterruptedEnd();
}
