#pragma once
// The user's interruption (Ctrl-C, Ctrl-\, and a kill by SIGTERM or SIGHUP) ends the run at
// once with exit status 255: the gathered records and, when standard output is not a character
// device, the waiting console text are handed over, and nothing of the program's own is written.
// A write to a pipe nobody reads, or past the file-size limit, fails with its code instead of
// killing the process.

// Installs the handling; the first step of the process.
void TakeOverInterrupts();

// Puts back the dispositions found at the start. Safe in a signal handler.
void GiveBackInterrupts();

// The interruption waits while a buffer is handed over, so that it never sees one half written.
void BlockInterrupts();
void UnblockInterrupts();
