#include "frame/interrupt.h"

#include "frame/codes.h"
#include "frame/windows/pending_interrupt.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

volatile LONG TakenOver = 0;
HANDLE InterruptSeen = nullptr;  // set by the handler first thing
HANDLE MainParked = nullptr;     // set where the main flow meets the end under way
void (*OnInterruption)() = nullptr;

// Long enough for the handler's thread to start on a loaded machine; paid only at the end of
// input from a console or pipe.
constexpr DWORD kHandlerStartMs = 250;

// Runs on a thread of its own, beside the main flow.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(InterruptSeen);
      OnInterruption();
      return TRUE;  // the end never returns
    default: return FALSE;
  }
}

}  // namespace

void TakeOverInterrupts(void (*onInterrupt)()) {
  OnInterruption = onInterrupt;
  InterruptSeen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  MainParked = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Windows never asks the user about a failing device: the operation fails with its code.
  SetErrorMode(SEM_FAILCRITICALERRORS);
  SetConsoleCtrlHandler(OnControl, TRUE);
  InterlockedExchange(&TakenOver, 1);
}

// The control handler and the error mode are the process's own and end with it.
void GiveBackInterrupts() {}

DWORD WINAPI EndAtTimeLimit(LPVOID milliseconds) {
  Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(milliseconds)));
  TerminateProcess(GetCurrentProcess(), kStatusInterrupted);
  return 0;
}

void LimitTheEnd(unsigned milliseconds) {
  const HANDLE limit = CreateThread(nullptr, 0, EndAtTimeLimit,
                                    reinterpret_cast<LPVOID>(static_cast<uintptr_t>(milliseconds)), 0, nullptr);
  if (limit != nullptr) CloseHandle(limit);
}

bool MainFlowStopped(unsigned milliseconds) { return WaitForSingleObject(MainParked, milliseconds) == WAIT_OBJECT_0; }

void StopMainFlow() {
  if (MainParked != nullptr) SetEvent(MainParked);
  Sleep(INFINITE);
  ExitProcess(kStatusInterrupted);
}

void AwaitTheEnd() {
  Sleep(INFINITE);
  ExitProcess(kStatusInterrupted);
}

bool ReplaceMark(std::atomic<int>& mark, int expected, int desired) {
  return mark.compare_exchange_strong(expected, desired);
}

void AwaitPendingInterrupt() {
  if (TakenOver == 0 || InterruptSeen == nullptr) return;
  if (WaitForSingleObject(InterruptSeen, kHandlerStartMs) == WAIT_OBJECT_0) Sleep(INFINITE);
}
