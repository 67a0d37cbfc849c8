#pragma once
// The user's interruption ends the run at once with exit status 255 through EndInterrupted
// (process.h): nothing of the program's own is written. On POSIX hosts: SIGINT (Ctrl-C),
// SIGQUIT (Ctrl-\), SIGTERM and SIGHUP; a write to a pipe nobody reads, or past the file-size
// limit, fails with its code instead of killing the process. On Windows: the console's Ctrl-C,
// Ctrl-Break, close, logoff and shutdown events; a failing device never asks the user.
//
// The interrupted end itself is the same on every host (process.cpp); each host supplies the
// few steps below, all safe in the interruption's handler.

#include <atomic>

// Installs the handling, which calls `onInterrupt` (that never returns); the first step of the
// process.
void TakeOverInterrupts(void (*onInterrupt)());

// Puts back what was in force at the start where it outlives the process (DOS's interrupt
// vectors); the last step before the exit. Where the handling ends with the process, nothing:
// a give-back would open a window in which a signal ends the run by itself.
void GiveBackInterrupts();

// From here on the process ends with status 255 within `milliseconds`, whatever a write waits
// on (a pipe, a terminal or a socket whose reader has stopped).
void LimitTheEnd(unsigned milliseconds);

// Whether the main flow, which was inside a hand-over, has stopped at the mark that ends it
// within `milliseconds`. Where the handler interrupts the main flow (a signal, DOS's INT 23h),
// the main flow stands still wherever it was: false at once, the mark tells what it was doing;
// on DOS, true when its write had stored nothing yet (INT 23h comes as a DOS call starts).
// Where the handler runs beside it (Windows), it may finish its write in that time.
bool MainFlowStopped(unsigned milliseconds);

// Where the main flow meets the end under way, at a hand-over mark: it stops there for good.
[[noreturn]] void StopMainFlow();

// Where a second interruption meets the end under way: it waits for the first to end the run.
[[noreturn]] void AwaitTheEnd();

// Sets `mark` to `desired` if it holds `expected`, in one step as the handler sees it; whether
// it did. (The hand-over mark, hand_over.h.)
bool ReplaceMark(std::atomic<int>& mark, int expected, int desired);
