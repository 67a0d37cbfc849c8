#pragma once
// The start and every end of the process.
//
// Every end runs the same steps, in this order, in one place (process.cpp):
//  1. the gathered output records are handed over (checked on an ordinary end);
//  2. the console buffer is handed over (checked on an ordinary end, so that a summary or
//     message that could not be written is not taken for success; not reported after a failure
//     or an interruption, which end the run anyway);
//  3. after a failed operation, the run-time failure report is written (check.h);
//  4. what the host needs given back of the interruption handling is given back (DOS's
//     vectors; elsewhere nothing, so that a signal up to the exit still ends the run with 255);
//  5. the process ends with its status.
// An interruption ends the run within a second whatever its outputs do, leaves whole records
// only, and never hands the same bytes over twice. No other clean-up runs.

#include "frame/check.h"
#include "frame/codes.h"

// The first step of the process: takes over the interruption, finds out what kind of file
// standard output is, and keeps the numbers of closed standard streams from the program's files.
void StartProcess();

// An ordinary end: the summary, a message's stop, or an empty prompted name.
[[noreturn]] void EndProcess(int status);

// The end of an interruption; the hosts' handlers call it (StartProcess hands it to them), and
// only it.
[[noreturn]] void EndInterrupted();
