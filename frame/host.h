#pragma once
// The operating system behind one narrow interface: everything outside this header's
// implementation is the same on every host.
//
// Each call that can fail returns 0 on success or the failure code the run-time failure
// report carries (3, 4, 5, 6, 101, 150..162); the mapping from the host's own error numbers
// is made in one place, HostFailureCode. Callers check the result where they make the call.

#include <cstddef>
#include <cstdint>
#include <string>

// A small number naming an open file of the host.
using HostFile = int;
inline constexpr HostFile kStdIn = 0;
inline constexpr HostFile kStdOut = 1;
inline constexpr HostFile kNoFile = -1;

// Characters that end the directory part of a name.
#if defined(_WIN32)
inline constexpr const char* kPathSeparators = "\\/:";
#else
inline constexpr const char* kPathSeparators = "/";
#endif

// What kind of operation failed; a device fault gets a different code on a read than on a write.
enum class HostOp { Read, Write, Open };

// The failure code for the host's error number (errno, or GetLastError on Windows)
// `hostError` met by an operation of kind `op`.
int HostFailureCode(int hostError, HostOp op);

// Opens an existing file for reading. A directory, or a name the host cannot take (one holding
// a NUL byte), fails too.
int HostOpenRead(const std::string& name, HostFile& file);

// Creates `name` for writing, emptying an existing file; ordinary permissions.
int HostCreate(const std::string& name, HostFile& file);

// Reads at most `capacity` bytes; `got` is 0 only at the end of the file.
int HostRead(HostFile file, void* buffer, size_t capacity, size_t& got);

// Writes all `size` bytes, resuming partial writes. `written` tells how many were stored, also
// when it fails. A write that stores nothing is a full disk. Safe in a signal handler.
int HostWrite(HostFile file, const void* data, size_t size, size_t& written);

int HostClose(HostFile file, HostOp op);

// Cuts the file to `size` bytes. Safe in a signal handler.
int HostTruncate(HostFile file, uint64_t size);

// Whether the file `name` exists and is the very file `opened` (any link or spelling of it).
int HostSameFile(HostFile opened, const std::string& name, bool& same);

bool HostIsCharDevice(HostFile file);
bool HostIsTerminal(HostFile file);

// Ends the process at once with `status`; nothing else runs. Safe in a signal handler.
[[noreturn]] void HostExit(int status);
