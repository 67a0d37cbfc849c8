#include "frame/interrupt.h"

#include "frame/interrupt_windows.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "frame/console.h"
#include "frame/host.h"
#include "frame/process.h"
#include "frame/records.h"

namespace {

// The console's control handler runs on a thread of its own: the main flow and the handler
// take turns at the buffers through this lock.
CRITICAL_SECTION BufferLock;
UINT SavedErrorMode = 0;
volatile LONG TakenOver = 0;
HANDLE InterruptSeen = nullptr;  // set by the handler first thing

// Long enough for the handler's thread to start on a loaded machine; paid only at the end of
// input from a console or pipe.
constexpr DWORD kHandlerStartMs = 250;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      SetEvent(InterruptSeen);
      // Held to the end: the main flow cannot start another hand-over.
      EnterCriticalSection(&BufferLock);
      HandOverRecordsQuietly();
      FlushConsoleQuietly(true);
      GiveBackInterrupts();
      HostExit(kStatusInterrupted);
    default:
      return FALSE;
  }
}

}  // namespace

void TakeOverInterrupts() {
  InitializeCriticalSection(&BufferLock);
  InterruptSeen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Windows never asks the user about a failing device: the operation fails with its code.
  SavedErrorMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  SetConsoleCtrlHandler(OnControl, TRUE);
  InterlockedExchange(&TakenOver, 1);
}

void GiveBackInterrupts() {
  if (InterlockedExchange(&TakenOver, 0) == 0) return;
  SetConsoleCtrlHandler(OnControl, FALSE);
  SetErrorMode(SavedErrorMode);
}

void BlockInterrupts() { EnterCriticalSection(&BufferLock); }

void UnblockInterrupts() { LeaveCriticalSection(&BufferLock); }

void AwaitPendingInterrupt() {
  if (TakenOver == 0 || InterruptSeen == nullptr) return;
  if (WaitForSingleObject(InterruptSeen, kHandlerStartMs) == WAIT_OBJECT_0) Sleep(INFINITE);
}
