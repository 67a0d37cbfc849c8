#pragma once
// The user's interruption ends the run at once with exit status 255: the gathered records and,
// when standard output is not a character device, the waiting console text are handed over,
// and nothing of the program's own is written. On POSIX hosts: SIGINT (Ctrl-C), SIGQUIT
// (Ctrl-\), SIGTERM and SIGHUP; a write to a pipe nobody reads, or past the file-size limit,
// fails with its code instead of killing the process. On Windows: the console's Ctrl-C,
// Ctrl-Break, close, logoff and shutdown events; a failing device never asks the user.

// Installs the handling; the first step of the process.
void TakeOverInterrupts();

// Puts back what was in force at the start. Safe in the interruption's handler.
void GiveBackInterrupts();

// The interruption waits while a buffer is handed over, so that it never sees one half written.
void BlockInterrupts();
void UnblockInterrupts();
