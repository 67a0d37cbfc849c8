#pragma once
// Standard output, through a buffer of 128 bytes. When standard output is a character device
// (a terminal, /dev/null) the buffer is handed over at the end of every message, so that a
// prompt stands on the screen before the name is read; when it is a file or a pipe, only when
// the buffer is full and at the end of the process. Every handing over is checked: a write the
// host refuses is a failure with its code; one that stores fewer bytes than given is a failure
// (code 101) except on a character device.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/check.h"

inline constexpr size_t kConsoleBufferSize = 128;

// Decided once at the start of the process.
extern bool StdoutIsCharDevice;

void WriteText(std::string_view text);
void WriteCount(uint64_t count);
void WriteLineEnd();  // CR LF
void EndMessage();    // the end of a message or of a piece of the summary

// `count` in decimal, written into `digits`, as WriteCount writes it.
inline constexpr size_t kCountDigits = 20;
std::string_view CountText(uint64_t count, char (&digits)[kCountDigits]);

// Hands over what waits in the buffer; a failure ends the process with the report from `site`.
void HandOverConsole(CheckSite site);

// Hands over what waits in the buffer, reporting nothing; for the end after a failure.
void HandOverConsoleQuietly();

// Forgets what waits in the buffer, for a standard output that must not be written.
void DropConsole();

// What waits in the buffer; safe to take in the interruption's handler.
std::string_view ConsoleWaiting();
