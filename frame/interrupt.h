#pragma once
// The user's interruption ends the run at once with exit status 255 through EndInterrupted
// (process.h): nothing of the program's own is written. On POSIX hosts: SIGINT (Ctrl-C),
// SIGQUIT (Ctrl-\), SIGTERM and SIGHUP; a write to a pipe nobody reads, or past the file-size
// limit, fails with its code instead of killing the process. On Windows: the console's Ctrl-C,
// Ctrl-Break, close, logoff and shutdown events; a failing device never asks the user.

#include "frame/process.h"

// Installs the handling; the first step of the process.
void TakeOverInterrupts();

// Puts back what was in force at the start. Safe in the interruption's handler.
void GiveBackInterrupts();

// For the interrupted end, given the hand-over the main flow was inside: the one it may still be
// doing. Where the handler interrupts the main flow (a signal), that is the one given; where
// the handler runs beside it (another thread), a hand-over that finishes within a moment is
// none.
HandOver SettleHandOver(HandOver inFlight);

// Where the main flow meets an end already under way: waits for it; never returns.
[[noreturn]] void AwaitInterruptedEnd();
