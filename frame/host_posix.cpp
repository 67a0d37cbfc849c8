// The POSIX host.
#include "frame/host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Failures written into a code, the host's error numbers standing for the DOS ones that
// scripts and users know: 3 path not found, 4 no handle left, 5 access denied, 6 bad handle,
// 101 disk full, 150 + device error code for a failing device.
int HostFailureCode(int hostError, HostOp op) {
  switch (hostError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return 5;
    case EBADF:
      return 6;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EROFS:
      return 150;  // write-protected
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 152;  // not ready
    case EPIPE:
      return 160;  // write fault: nobody reads the pipe any more
    case EIO:
      return op == HostOp::Read ? 161 : 160;  // read fault, write fault
    default:
      return 162;  // general failure
  }
}

namespace {

int Failure(HostOp op) { return HostFailureCode(errno, op); }

}  // namespace

int HostOpenRead(const std::string& name, HostFile& file) {
  file = kNoFile;
  // The host cuts a name at a NUL byte; that would open some other file.
  if (name.find('\0') != std::string::npos) return HostFailureCode(ENOENT, HostOp::Open);
  int fd;
  do fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failure(HostOp::Open);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return HostFailureCode(EISDIR, HostOp::Open);
  }
  file = fd;
  return 0;
}

int HostCreate(const std::string& name, HostFile& file) {
  file = kNoFile;
  if (name.find('\0') != std::string::npos) return HostFailureCode(ENOENT, HostOp::Open);
  int fd;
  do fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Failure(HostOp::Write);
  file = fd;
  return 0;
}

int HostRead(HostFile file, void* buffer, size_t capacity, size_t& got) {
  ssize_t n;
  do n = read(file, buffer, capacity);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    got = 0;
    return Failure(HostOp::Read);
  }
  got = static_cast<size_t>(n);
  return 0;
}

int HostWrite(HostFile file, const void* data, size_t size, size_t& written) {
  const char* p = static_cast<const char*>(data);
  written = 0;
  while (written < size) {
    ssize_t n = write(file, p + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure(HostOp::Write);
    }
    if (n == 0) return 101;
    written += static_cast<size_t>(n);
  }
  return 0;
}

int HostClose(HostFile file, HostOp op) {
  // On Linux the descriptor is gone even when close reports EINTR; it must not be closed again.
  if (close(file) != 0 && errno != EINTR) return Failure(op);
  return 0;
}

int HostTruncate(HostFile file, uint64_t size) {
  if (ftruncate(file, static_cast<off_t>(size)) != 0) return Failure(HostOp::Write);
  return 0;
}

int HostSameFile(HostFile opened, const std::string& name, bool& same) {
  same = false;
  struct stat in, out;
  if (fstat(opened, &in) != 0) return Failure(HostOp::Read);
  if (name.find('\0') != std::string::npos || stat(name.c_str(), &out) != 0) return 0;
  same = in.st_dev == out.st_dev && in.st_ino == out.st_ino;
  return 0;
}

bool HostIsCharDevice(HostFile file) {
  struct stat st;
  return fstat(file, &st) == 0 && S_ISCHR(st.st_mode);
}

bool HostIsTerminal(HostFile file) { return isatty(file) == 1; }

void HostExit(int status) { _exit(status); }
