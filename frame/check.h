#pragma once
// The check made right after every operation on a file or the console, and the run-time failure
// report that a failed one ends the process with.

#include <cstdint>

// Where a failed check was made; shown in the run-time failure report as 0000:XXXX.
enum class CheckSite : uint16_t {
  StartStreams = 0x0108,        // keeping the numbers of closed standard streams
  ConsoleFull = 0x0131,         // the console buffer filled up
  ConsoleMessage = 0x0152,      // the end of a message on a character device
  PromptRead = 0x0174,          // reading the prompted name
  PromptGiveBack = 0x0181,      // giving back what was read past the name on a shared input
  ConsoleEnd = 0x0193,          // what is left in the console buffer at an ordinary end
  StdoutInputTest = 0x0224,     // comparing standard output with the opened input
  CreateOutput = 0x0233,        // creating (and then emptying) the output file
  SameFileTest = 0x0245,        // comparing the opened output with the open input
  StdoutSameFileTest = 0x0251,  // comparing the opened output with standard output
  InputRead = 0x0288,
  RecordWrite = 0x02C6,
  InputClose = 0x0310,
  OutputClose = 0x031E,
};

// Ends the process after the failed operation checked at `site`, with the report
// "Runtime error NNN at 0000:XXXX." and `code` as exit status.
[[noreturn]] void RunError(int code, CheckSite site);

// `code` is what the host call returned: 0, or the failure's code.
inline void Check(int code, CheckSite site) {
  if (code != 0) [[unlikely]]
    RunError(code, site);
}
