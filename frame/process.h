#pragma once
// The start and every end of the process.
//
// Each end runs the same steps: the gathered output records are handed over (after a failure),
// the console buffer is handed over (checked on an ordinary end, so that a summary or message
// that could not be written is not taken for success; not reported after a failure or an
// interruption, which end the run anyway), the interruption handling
// is given back, the run-time failure report is written when an operation failed, and the
// process ends with its status. No other clean-up runs.

#include <cstdint>

// Where a failed check was made; shown in the run-time failure report as 0000:XXXX.
enum class CheckSite : uint16_t {
  ConsoleFull = 0x0131,     // the console buffer filled up
  ConsoleMessage = 0x0152,  // the end of a message on a character device
  ConsoleEnd = 0x0193,      // what is left in the console buffer at an ordinary end
  PromptRead = 0x0174,      // reading the prompted name
  SameFileTest = 0x0245,    // comparing the output name with the open input
  CreateOutput = 0x0233,
  InputRead = 0x0288,
  RecordWrite = 0x02C6,
  InputClose = 0x0310,
  OutputClose = 0x031E,
};

// Exit statuses besides a failure's code.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusBadLine = 1;
inline constexpr int kStatusNoInput = 2;  // cannot be opened, or it is the output file too
inline constexpr int kStatusInterrupted = 255;

// The first step of the process: takes over the interruption and finds out what kind of file
// standard output is.
void StartProcess();

[[noreturn]] void EndProcess(int status);

// Ends the process after the failed operation checked at `site`, with the report
// "Runtime error NNN at 0000:XXXX." and `code` as exit status.
[[noreturn]] void RunError(int code, CheckSite site);

// The check made right after each operation: `code` is what the host call returned.
inline void Check(int code, CheckSite site) {
  if (code != 0) [[unlikely]]
    RunError(code, site);
}
