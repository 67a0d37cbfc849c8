#pragma once
// The operating system behind one narrow interface: everything outside this header's
// implementation is the same on every host.
//
// A new host:
//   1. frame/NAME/host.cpp: every function of this header, its HostFailureCode mapping the
//      host's own errors onto codes.h;
//   2. frame/NAME/interrupt.cpp: every function of interrupt.h;
//   3. in the same folder, what only that host needs (DOS's start-up code and linker script);
//   4. the branch in CMakeLists.txt that sets POUR_HOST to NAME, with its toolchain in cmake/, and
//      its preset and its stage in scripts/test.sh and scripts/stages.sh to build and test it.
// Helpers some hosts share stay out of this header (file_identity.h, split_arguments.cpp).
//
// Each call that can fail returns 0 on success or the failure code the run-time failure
// report carries (codes.h); the mapping from the host's own error numbers is made in one place,
// HostFailureCode. Callers check the result where they make the call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// A small number naming an open file of the host.
using HostFile = int;
inline constexpr HostFile kStdIn = 0;
inline constexpr HostFile kStdOut = 1;
inline constexpr HostFile kStdErr = 2;
inline constexpr HostFile kNoFile = -1;

// Characters that end the directory part of a name.
extern const char kPathSeparators[];

// The most characters a name keeps when its extension is joined to it: DOS keeps 255, as in
// all its strings; the other hosts keep names whole, since their paths may be longer.
extern const size_t kJoinedNameLimit;

// The first argument of the command line, when it has one: the host splits the command line
// (a shell, the C runtime, or DOS's command tail split at every code 32 and below).
bool HostFirstArgument(int argc, char** argv, std::string& first);

// What kind of operation failed; a device fault gets a different code on a read than on a write.
enum class HostOp { Read, Write, Open };

// The failure code for the host's error number (errno, or GetLastError on Windows)
// `hostError` met by an operation of kind `op`.
int HostFailureCode(int hostError, HostOp op);

// Opens an existing file for reading. A directory, or a name the host cannot take (one holding
// a NUL byte), fails too.
int HostOpenRead(const std::string& name, HostFile& file);

// Opens `name` for writing, creating it with ordinary permissions when it does not exist. An
// existing file is not emptied here: the caller first makes sure it is not the input
// (HostSameFile), then empties it (HostTruncate).
int HostCreate(const std::string& name, HostFile& file);

// Reads at most `capacity` bytes; `got` is 0 only at the end of the file.
int HostRead(HostFile file, void* buffer, size_t capacity, size_t& got);

// Writes `size` bytes, resuming partial writes, until all are stored, the host stores nothing
// (a full disk, a device that takes no more: the result is 0 with `written` < `size`; what that
// means is the caller's to say), or the host refuses the write (its failure code). `written`
// tells how many were stored in every case.
int HostWrite(HostFile file, const void* data, size_t size, size_t& written);

// As HostWrite, but gives up instead of waiting long for a file that takes no more (a pipe
// nobody reads); the bytes stored. For the interrupted end; safe in a signal handler.
size_t HostWriteNoWait(HostFile file, const void* data, size_t size);

int HostClose(HostFile file, HostOp op);

// Cuts a regular file to `size` bytes, and writing goes on there; any other kind of file (a
// pipe, a device) is left as it is. Failing to tell the kind is a failure too: an old file
// left whole behind new records would pass for output. Safe in a signal handler.
int HostTruncate(HostFile file, uint64_t size);

// Whether `file` is a regular file, and then its length. Safe in a signal handler.
bool HostFileLength(HostFile file, uint64_t& length);

// Whether `file` is a regular file, whose reads and writes wait on no other process. Safe in a
// signal handler.
bool HostIsRegularFile(HostFile file);

// Whether the two open files are one and the same file (any link or spelling of it), or share
// stored bytes (on Linux: a loop device and its backing file, a partition and its disk).
int HostSameFile(HostFile a, HostFile b, bool& same);

// The same for an open file and the file `name` names, for a name that cannot be opened (one
// without read permission). A name that names no file is no other name of `file`.
int HostSameFileAsName(HostFile file, const std::string& name, bool& same);

// Moves the reading position of a regular file `count` bytes back.
int HostSkipBack(HostFile file, size_t count);

bool HostIsCharDevice(HostFile file);
bool HostIsTerminal(HostFile file);

// The first step of the process: a standard stream that is closed keeps its number, so that no
// file of the program takes it, and using it still fails as a closed one does. When nothing can
// take the number (no file or pipe can be opened), the failure's code: the run must not go on.
int HostStart();

// The processors this process may run on (its affinity, not the machine's count), lowered to
// the processors' worth of time a CPU quota gives it (Linux: its control groups'), rounded up;
// at least 1.
unsigned HostUsableProcessors();

// Where the host holds the process to a memory limit (Linux: its control groups'), the bytes
// left under it; false where no limit is known.
bool HostMemoryRoom(uint64_t& room);

// Around the start of threads that must take no signals: from Hold to Release the calling
// thread blocks every signal, and a thread started in between keeps them blocked for good.
// A signal that comes meanwhile waits for Release.
void HostHoldSignals();
void HostReleaseSignals();

// A sleep on a word that another thread changes: HostSleepWhile returns once `word` no longer
// holds `value`, or sooner; HostWakeAll, called after the word is changed, wakes every thread
// asleep on it. Linux: a futex; Windows: one lock and condition for every word (WaitOnAddress
// needs Windows 8); DOS has no threads.
void HostSleepWhile(const std::atomic<uint32_t>& word, uint32_t value);
void HostWakeAll(const std::atomic<uint32_t>& word);

// A pause between two looks at a word that another core is about to change: it keeps the
// processor, and spares the core's sibling and the memory bus.
inline void HostRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Ends the process at once with `status`; nothing else runs. Safe in a signal handler.
[[noreturn]] void HostExit(int status);
