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

// Exit statuses besides a failure's code.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusBadLine = 1;
inline constexpr int kStatusNoInput = 2;  // cannot be opened, or it is the output file too
inline constexpr int kStatusInterrupted = 255;

// The first step of the process: takes over the interruption, finds out what kind of file
// standard output is, and keeps the numbers of closed standard streams from the program's files.
void StartProcess();

// An ordinary end: the summary, a message's stop, or an empty prompted name.
[[noreturn]] void EndProcess(int status);

// The end of an interruption; the hosts' handlers call it, and only it.
[[noreturn]] void EndInterrupted();

// What the main flow is handing over to the host. The interrupted end reads it to know which
// bytes a blocked or half-done write may have taken.
enum class HandOver : int { None, Records, Console, Ending };

// Around every hand-over of a buffer. When the run is already ending (the interruption's
// handler runs on another thread on some hosts), neither returns.
void BeginHandOver(HandOver which);
void EndHandOver(HandOver which);
