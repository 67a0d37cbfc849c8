// The Windows host: raw handles, no C runtime text mode anywhere.
#include "frame/host.h"

#include <cstring>

#include "frame/codes.h"
#include "frame/file_identity.h"
#include "frame/windows/pending_interrupt.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

// Open files by number: 0, 1 and 2 are the standard handles.
constexpr int kMaxFiles = 8;
HANDLE Files[kMaxFiles] = {};
// Opened with no access to the data, only to tell the file apart (HostCreate).
bool TellsApartOnly[kMaxFiles] = {};

HANDLE Handle(HostFile file) {
  if (file == kStdIn) return GetStdHandle(STD_INPUT_HANDLE);
  if (file == kStdOut) return GetStdHandle(STD_OUTPUT_HANDLE);
  if (file == kStdErr) return GetStdHandle(STD_ERROR_HANDLE);
  if (file < 0 || file >= kMaxFiles || Files[file] == nullptr) return INVALID_HANDLE_VALUE;
  return Files[file];
}

int Failure(HostOp op) { return HostFailureCode(static_cast<int>(GetLastError()), op); }

int Adopt(HANDLE handle, HostFile& file, bool tellsApartOnly = false) {
  for (int i = 3; i < kMaxFiles; ++i) {
    if (Files[i] == nullptr) {
      Files[i] = handle;
      TellsApartOnly[i] = tellsApartOnly;
      file = i;
      return 0;
    }
  }
  CloseHandle(handle);
  return HostFailureCode(ERROR_TOO_MANY_OPEN_FILES, HostOp::Open);
}

bool HasNul(const std::string& name) { return name.find('\0') != std::string::npos; }

// A handle to `name` that reads its attributes only: no share mode of another handle stands in
// its way.
HANDLE OpenToTellApart(const std::string& name) {
  return CreateFileA(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SameFileHandles(HANDLE a, HANDLE b);

}  // namespace

const size_t kJoinedNameLimit = SIZE_MAX;
const char kPathSeparators[] = "\\/:";

// Win32 keeps DOS's numbers for the failures that matter; the device errors 19 to 31 are DOS's
// critical-error codes 0 to 12 plus 19.
int HostFailureCode(int hostError, HostOp op) {
  switch (hostError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME: return kPathNotFoundCode;
    case ERROR_TOO_MANY_OPEN_FILES: return kNoHandleLeftCode;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return kAccessDeniedCode;
    case ERROR_INVALID_HANDLE: return kBadHandleCode;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return kShortWriteCode;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return kWriteFaultCode;  // nobody reads the pipe any more
    default:
      if (hostError >= ERROR_WRITE_PROTECT && hostError <= ERROR_GEN_FAILURE) {
        return kDeviceErrorCode + (hostError - ERROR_WRITE_PROTECT);
      }
      (void)op;
      return kGeneralFailureCode;
  }
}

int HostOpenRead(const std::string& name, HostFile& file) {
  file = kNoFile;
  if (HasNul(name)) return HostFailureCode(ERROR_FILE_NOT_FOUND, HostOp::Open);
  // A directory cannot be opened this way: access denied.
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failure(HostOp::Open);
  return Adopt(h, file);
}

int HostCreate(const std::string& name, HostFile& file) {
  file = kNoFile;
  if (HasNul(name)) return HostFailureCode(ERROR_PATH_NOT_FOUND, HostOp::Open);
  // Not CREATE_ALWAYS: the name may stand for the input by the time it is opened.
  HANDLE h =
      CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    // Another handle writes the file: cmd's for `> NAME.DAT`, say. A handle that only tells
    // the file apart lets the caller's comparisons refuse that; emptying it then fails with the
    // sharing violation itself (HostTruncate), whatever the host answers on such a handle.
    h = OpenToTellApart(name);
    if (h == INVALID_HANDLE_VALUE) return HostFailureCode(ERROR_SHARING_VIOLATION, HostOp::Write);
    return Adopt(h, file, true);
  }
  if (h == INVALID_HANDLE_VALUE) return Failure(HostOp::Write);
  return Adopt(h, file);
}

namespace {

// The byte read behind a console line's CR when it was no LF: the next read of standard input
// begins with it. -1 when none is held.
int HeldAfterCr = -1;

// A console that hands a typed line over whole, Enter as CR LF: its LF is there at once.
bool LineConsole(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode) != 0 && (mode & ENABLE_LINE_INPUT) != 0 && (mode & ENABLE_PROCESSED_INPUT) != 0;
}

// Takes the LF that came with the CR of a typed line, so that the console keeps nothing of the
// line for the program started next (cmd would take it for an empty command).
void TakeLineFeed(HANDLE h) {
  unsigned char next;
  DWORD n = 0;
  if (ReadFile(h, &next, 1, &n, nullptr) && n == 1 && next != '\n') HeldAfterCr = next;
}

}  // namespace

int HostRead(HostFile file, void* buffer, size_t capacity, size_t& got) {
  got = 0;
  if (file == kStdIn && HeldAfterCr >= 0 && capacity > 0) {
    *static_cast<unsigned char*>(buffer) = static_cast<unsigned char>(HeldAfterCr);
    HeldAfterCr = -1;
    got = 1;
    return 0;
  }
  DWORD n = 0;
  const DWORD want = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
  HANDLE h = Handle(file);
  const BOOL ok = ReadFile(h, buffer, want, &n, nullptr);
  const DWORD error = ok ? 0 : GetLastError();
  // The writer of a pipe has gone: the end of the input.
  if (!ok && error != ERROR_BROKEN_PIPE && error != ERROR_OPERATION_ABORTED) return Failure(HostOp::Read);
  // Nothing from a console or pipe may be a Ctrl-C rather than the end.
  if (n == 0 && GetFileType(h) != FILE_TYPE_DISK) AwaitPendingInterrupt();
  if (!ok && error == ERROR_OPERATION_ABORTED) return Failure(HostOp::Read);
  got = n;
  if (file == kStdIn && n > 0 && static_cast<unsigned char*>(buffer)[n - 1] == '\r' && LineConsole(h)) TakeLineFeed(h);
  return 0;
}

int HostWrite(HostFile file, const void* data, size_t size, size_t& written) {
  const char* p = static_cast<const char*>(data);
  written = 0;
  HANDLE h = Handle(file);
  while (written < size) {
    const size_t left = size - written;
    DWORD n = 0;
    if (!WriteFile(h, p + written, left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left), &n, nullptr)) {
      return Failure(HostOp::Write);
    }
    if (n == 0) return 0;
    written += n;
  }
  return 0;
}

// A console control handler runs on a thread of its own; a write it waits on does not hold up
// the main flow, and the program ends when the handler does.
size_t HostWriteNoWait(HostFile file, const void* data, size_t size) {
  size_t written;
  (void)HostWrite(file, data, size, written);
  return written;
}

int HostClose(HostFile file, HostOp op) {
  HANDLE h = Handle(file);
  if (file > kStdErr && file < kMaxFiles) {
    Files[file] = nullptr;
    TellsApartOnly[file] = false;
  }
  if (!CloseHandle(h)) return Failure(op);
  return 0;
}

int HostTruncate(HostFile file, uint64_t size) {
  if (file > kStdErr && file < kMaxFiles && TellsApartOnly[file])
    return HostFailureCode(ERROR_SHARING_VIOLATION, HostOp::Write);
  HANDLE h = Handle(file);
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return Failure(HostOp::Write);
  if (type != FILE_TYPE_DISK) return 0;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return Failure(HostOp::Write);
  return 0;
}

bool HostFileLength(HostFile file, uint64_t& length) {
  HANDLE h = Handle(file);
  LARGE_INTEGER size;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) return false;
  length = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool HostIsRegularFile(HostFile file) { return GetFileType(Handle(file)) == FILE_TYPE_DISK; }

namespace {

// A file's volume and number: FILE_ID_INFO where the host has it (wine gives it for inherited
// standard handles too, which GetFileInformationByHandle refuses), else the older record.
bool Identify(HANDLE h, uint64_t& volume, unsigned char (&id)[16]) {
  FILE_ID_INFO info;
  if (GetFileInformationByHandleEx(h, FileIdInfo, &info, sizeof info)) {
    volume = info.VolumeSerialNumber;
    std::memcpy(id, info.FileId.Identifier, sizeof id);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION old;
  if (!GetFileInformationByHandle(h, &old)) return false;
  volume = old.dwVolumeSerialNumber;
  const uint64_t index = uint64_t{old.nFileIndexHigh} << 32 | old.nFileIndexLow;
  std::memset(id, 0, sizeof id);
  std::memcpy(id, &index, sizeof index);
  return true;
}

bool SameFileHandles(HANDLE ha, HANDLE hb) {
  uint64_t va, vb;
  unsigned char ia[16], ib[16];
  // A file without an identity (a pipe, a device) is no other file.
  if (GetFileType(ha) != FILE_TYPE_DISK || GetFileType(hb) != FILE_TYPE_DISK || !Identify(ha, va, ia) ||
      !Identify(hb, vb, ib))
    return false;
  // Wine cannot tell the volume of a handle the program inherited, and gives 0: there the
  // file's number alone decides, which at worst refuses a file that is not the same.
  if (va == 0 || vb == 0) va = vb;
  uint64_t la, lb, ua, ub;
  std::memcpy(&la, ia, 8);
  std::memcpy(&ua, ia + 8, 8);
  std::memcpy(&lb, ib, 8);
  std::memcpy(&ub, ib + 8, 8);
  return SameIdentity({va, la}, {vb, lb}) && ua == ub;
}

}  // namespace

int HostSameFile(HostFile a, HostFile b, bool& same) {
  same = SameFileHandles(Handle(a), Handle(b));
  return 0;
}

// A handle that only tells the file apart is had where reading is denied or not shared.
int HostSameFileAsName(HostFile file, const std::string& name, bool& same) {
  same = false;
  if (HasNul(name)) return 0;
  const HANDLE h = OpenToTellApart(name);
  if (h == INVALID_HANDLE_VALUE) return 0;  // nothing to tell the file by
  same = SameFileHandles(Handle(file), h);
  CloseHandle(h);
  return 0;
}

int HostSkipBack(HostFile file, size_t count) {
  LARGE_INTEGER by;
  by.QuadPart = -static_cast<LONGLONG>(count);
  if (count != 0 && !SetFilePointerEx(Handle(file), by, nullptr, FILE_CURRENT)) return Failure(HostOp::Read);
  return 0;
}

bool HostIsCharDevice(HostFile file) { return GetFileType(Handle(file)) == FILE_TYPE_CHAR; }

bool HostIsTerminal(HostFile file) {
  DWORD mode;
  return GetConsoleMode(Handle(file), &mode) != 0;
}

// Standard handles are not numbered among the program's files here: nothing to keep.
int HostStart() { return 0; }

void HostExit(int status) { ExitProcess(static_cast<UINT>(status)); }

unsigned HostUsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

// A job object's limits are not looked at.
bool HostMemoryRoom(uint64_t&) { return false; }

// Ctrl-C and Ctrl-Break come on a thread of the system's own: no thread of the program takes
// them.
void HostHoldSignals() {}
void HostReleaseSignals() {}
