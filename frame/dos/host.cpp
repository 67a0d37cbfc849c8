// The DOS host: INT 21h services in one 64 KiB segment (DS = ES = SS = CS = the PSP's segment).
#include <cstring>

#include "frame/host.h"

#include "frame/codes.h"

// The device error code of the last critical error, kept by the INT 24h handler (start.S).
extern "C" volatile uint16_t DosDeviceError;
volatile uint16_t DosDeviceError = 0;

// The PSP, at offset 0 of the segment (dos.ld).
extern "C" const volatile unsigned char DosPsp[256];

const size_t kJoinedNameLimit = 255;
const char kPathSeparators[] = "\\/:";

namespace {

constexpr uint16_t kFailOnCriticalError = 83;  // a call whose INT 24h answer was "fail"
constexpr size_t kDosNameLength = 79;          // what DOS takes of a name
constexpr size_t kMaxChunk = 0xFE00;           // one read or write

struct Registers {
  uint16_t ax, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
};

// One INT 21h call; false when DOS reports a failure (carry set), its error number in ax.
bool Dos(Registers& r) {
  uint8_t failed;
  asm volatile("int $0x21\n\tsetc %0"
               : "=qm"(failed), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
               :
               : "cc", "memory");
  return failed == 0;
}

uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The name as DOS takes it: its first 79 characters and a NUL.
struct DosName {
  char text[kDosNameLength + 1];
  explicit DosName(const std::string& name) {
    const size_t n = name.size() < kDosNameLength ? name.size() : kDosNameLength;
    std::memcpy(text, name.data(), n);
    text[n] = '\0';
  }
};

// The full names DOS resolves (AH=60h) for the files the program opened: DOS has no other file
// identity to compare.
struct OpenFile {
  HostFile file = kNoFile;
  int trueNameCode = 0;  // the failure code of resolving the name, 0 when resolved
  char trueName[128] = {};
};
OpenFile OpenFiles[2];

// The full name DOS gives `name` (TRUENAME): 0, or the failure's code.
int ResolveName(const DosName& name, char (&trueName)[128]) {
  Registers r{0x6000};
  r.si = Near(name.text);
  r.di = Near(trueName);
  return Dos(r) ? 0 : HostFailureCode(r.ax, HostOp::Open);
}

void Remember(HostFile file, const DosName& name) {
  for (OpenFile& open : OpenFiles) {
    if (open.file != kNoFile) continue;
    // A name kept as given would pass for another file: the failure stays for the comparison.
    open.trueNameCode = ResolveName(name, open.trueName);
    open.file = file;
    return;
  }
}

const OpenFile* Opened(HostFile file) {
  for (const OpenFile& open : OpenFiles)
    if (open.file == file) return &open;
  return nullptr;
}

bool IsDevice(HostFile file) {
  Registers r{0x4400};
  r.bx = static_cast<uint16_t>(file);
  return Dos(r) && (r.dx & 0x80) != 0;
}

// The write under way, for the interrupted end: its file, and whether one of its calls returned.
HostFile Writing = kNoFile;
bool WriteCallReturned = false;

int Seek(HostFile file, uint8_t from, uint32_t offset, uint32_t& at) {
  Registers r{static_cast<uint16_t>(0x4200 | from)};
  r.bx = static_cast<uint16_t>(file);
  r.cx = static_cast<uint16_t>(offset >> 16);
  r.dx = static_cast<uint16_t>(offset);
  if (!Dos(r)) return HostFailureCode(r.ax, HostOp::Read);
  at = uint32_t{r.dx} << 16 | r.ax;
  return 0;
}

}  // namespace

// DOS's numbers are the codes, unchanged; a device failure is 150 + its device error code.
int HostFailureCode(int hostError, HostOp) {
  if (hostError == kFailOnCriticalError) return kDeviceErrorCode + (DosDeviceError & 0xFF);
  return hostError;
}

// The command tail in the PSP: a length and at most 127 characters, split at every code of 32
// and below; no quoting.
bool HostFirstArgument(int, char**, std::string& first) {
  const volatile unsigned char* psp = DosPsp;
  size_t length = psp[0x80];
  if (length > 127) length = 127;
  size_t at = 0;
  while (at < length && psp[0x81 + at] <= 32) ++at;
  if (at == length) return false;
  first.clear();
  while (at < length && psp[0x81 + at] > 32) first += static_cast<char>(psp[0x81 + at++]);
  return true;
}

int HostOpenRead(const std::string& name, HostFile& file) {
  file = kNoFile;
  const DosName dosName(name);
  Registers r{0x3D00};  // read only, compatibility sharing
  r.dx = Near(dosName.text);
  if (!Dos(r)) return HostFailureCode(r.ax, HostOp::Open);
  file = r.ax;
  Remember(file, dosName);
  return 0;
}

int HostCreate(const std::string& name, HostFile& file) {
  file = kNoFile;
  const DosName dosName(name);
  // An existing file is opened as it is, to be compared with the input before it is emptied.
  Registers open{0x3D01};  // write only, compatibility sharing
  open.dx = Near(dosName.text);
  if (Dos(open)) {
    file = open.ax;
  } else {
    if (open.ax != 2) return HostFailureCode(open.ax, HostOp::Write);  // not "file not found"
    Registers create{0x3C00};
    create.cx = 0;  // ordinary attributes
    create.dx = Near(dosName.text);
    if (!Dos(create)) return HostFailureCode(create.ax, HostOp::Write);
    file = create.ax;
  }
  Remember(file, dosName);
  return 0;
}

namespace {

// A line typed at DOS's console, read whole: what a short read left of it (the LF that DOS puts
// behind the CR) would wait for the next program that reads the console. One read of the
// console hands over one line at most, so nothing behind the line is taken.
unsigned char ConsoleLine[256];
uint16_t ConsoleHeld = 0;
uint16_t ConsoleTaken = 0;

// Standard input is the console, with DOS's line editing (not in raw mode).
bool EditedConsole(HostFile file) {
  Registers r{0x4400};
  r.bx = static_cast<uint16_t>(file);
  return Dos(r) && (r.dx & 0xA1) == 0x81;
}

}  // namespace

int HostRead(HostFile file, void* buffer, size_t capacity, size_t& got) {
  if (file == kStdIn && ConsoleTaken == ConsoleHeld && capacity > 0 && EditedConsole(file)) {
    Registers line{0x3F00};
    line.bx = static_cast<uint16_t>(file);
    line.cx = sizeof ConsoleLine;
    line.dx = Near(ConsoleLine);
    got = 0;
    if (!Dos(line)) return HostFailureCode(line.ax, HostOp::Read);
    ConsoleHeld = line.ax;
    ConsoleTaken = 0;
    if (ConsoleHeld == 0) return 0;
  }
  if (file == kStdIn && ConsoleTaken < ConsoleHeld) {
    const size_t left = ConsoleHeld - ConsoleTaken;
    got = capacity < left ? capacity : left;
    std::memcpy(buffer, ConsoleLine + ConsoleTaken, got);
    ConsoleTaken = static_cast<uint16_t>(ConsoleTaken + got);
    return 0;
  }
  Registers r{0x3F00};
  r.bx = static_cast<uint16_t>(file);
  r.cx = static_cast<uint16_t>(capacity < kMaxChunk ? capacity : kMaxChunk);
  r.dx = Near(buffer);
  got = 0;
  if (!Dos(r)) return HostFailureCode(r.ax, HostOp::Read);
  got = r.ax;
  return 0;
}

int HostWrite(HostFile file, const void* data, size_t size, size_t& written) {
  const auto* p = static_cast<const unsigned char*>(data);
  written = 0;
  Writing = file;
  WriteCallReturned = false;
  // Never a write of 0 bytes: DOS takes that for a truncation.
  while (written < size) {
    const size_t want = size - written < kMaxChunk ? size - written : kMaxChunk;
    Registers r{0x4000};
    r.bx = static_cast<uint16_t>(file);
    r.cx = static_cast<uint16_t>(want);
    r.dx = Near(p + written);
    const bool done = Dos(r);
    WriteCallReturned = true;
    if (!done) return HostFailureCode(r.ax, HostOp::Write);
    written += r.ax;
    if (r.ax < want) return 0;  // the count actually transferred: a full disk, or a device
  }
  return 0;
}

// INT 23h comes as a DOS call starts, before the call stores anything; only a write to a character
// device may look for Ctrl-C as it goes. So a write to a file stopped at its first call took none
// of its bytes.
bool DosWriteTookNothing() { return !WriteCallReturned && Writing != kNoFile && !IsDevice(Writing); }

// Nothing runs beside the program here: a write never waits on another process.
size_t HostWriteNoWait(HostFile file, const void* data, size_t size) {
  size_t written;
  (void)HostWrite(file, data, size, written);
  return written;
}

int HostClose(HostFile file, HostOp op) {
  for (OpenFile& open : OpenFiles)
    if (open.file == file) open.file = kNoFile;
  Registers r{0x3E00};
  r.bx = static_cast<uint16_t>(file);
  if (!Dos(r)) return HostFailureCode(r.ax, op);
  return 0;
}

int HostTruncate(HostFile file, uint64_t size) {
  if (IsDevice(file)) return 0;
  uint32_t at;
  if (const int code = Seek(file, 0, static_cast<uint32_t>(size), at)) return code;
  // A write of 0 bytes cuts the file at the position.
  Registers r{0x4000};
  r.bx = static_cast<uint16_t>(file);
  r.dx = Near(&r);
  if (!Dos(r)) return HostFailureCode(r.ax, HostOp::Write);
  return 0;
}

bool HostFileLength(HostFile file, uint64_t& length) {
  if (IsDevice(file)) return false;
  uint32_t here, end, back;
  if (Seek(file, 1, 0, here) != 0 || Seek(file, 2, 0, end) != 0 || Seek(file, 0, here, back) != 0) return false;
  length = end;
  return true;
}

bool HostIsRegularFile(HostFile file) { return !IsDevice(file); }

// A file whose full name DOS did not resolve cannot be told from the other one: the comparison
// fails with that code rather than guess. A standard handle has no name and is another file.
int HostSameFile(HostFile a, HostFile b, bool& same) {
  same = false;
  const OpenFile* fileA = Opened(a);
  const OpenFile* fileB = Opened(b);
  if (fileA == nullptr || fileB == nullptr) return 0;
  if (fileA->trueNameCode != 0) return fileA->trueNameCode;
  if (fileB->trueNameCode != 0) return fileB->trueNameCode;
  same = std::strcmp(fileA->trueName, fileB->trueName) == 0;
  return 0;
}

// Standard output, which the program did not open, has no true name here: it is no file named.
// A name DOS will not resolve fails with its code, as in HostSameFile.
int HostSameFileAsName(HostFile file, const std::string& name, bool& same) {
  same = false;
  const OpenFile* open = Opened(file);
  if (open == nullptr) return 0;
  if (open->trueNameCode != 0) return open->trueNameCode;
  char trueName[128];
  if (const int code = ResolveName(DosName(name), trueName); code != 0) return code;
  same = std::strcmp(open->trueName, trueName) == 0;
  return 0;
}

int HostSkipBack(HostFile file, size_t count) {
  uint32_t at;
  return count == 0 ? 0 : Seek(file, 1, 0u - static_cast<uint32_t>(count), at);
}

bool HostIsCharDevice(HostFile file) { return IsDevice(file); }

// DOS's console hands a whole line over with its CR: nothing to tell apart.
bool HostIsTerminal(HostFile) { return false; }

// Every standard handle is open under DOS.
int HostStart() { return 0; }

void HostExit(int status) {
  Registers r{static_cast<uint16_t>(0x4C00 | (status & 0xFF))};
  Dos(r);
  for (;;) asm volatile("");  // not reached; an empty loop would be taken for that
}

// One processor and no threads: the threaded pass is not built here.
unsigned HostUsableProcessors() { return 1; }
bool HostMemoryRoom(uint64_t&) { return false; }
// No thread ever waits here.
void HostSleepWhile(const std::atomic<uint32_t>&, uint32_t) {}
void HostWakeAll(const std::atomic<uint32_t>&) {}
void HostHoldSignals() {}
void HostReleaseSignals() {}
