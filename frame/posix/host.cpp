// The POSIX host.
#include "frame/host.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <linux/futex.h>
#include <linux/loop.h>
#include <linux/major.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#endif

#include "frame/codes.h"
#include "frame/file_identity.h"
#include "frame/posix/cgroup_limits.h"

const size_t kJoinedNameLimit = SIZE_MAX;
const char kPathSeparators[] = "/";

// The host's error numbers as the codes of codes.h.
int HostFailureCode(int hostError, HostOp op) {
  switch (hostError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFoundCode;
    case EMFILE:
    case ENFILE: return kNoHandleLeftCode;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST: return kAccessDeniedCode;
    case EBADF: return kBadHandleCode;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kShortWriteCode;
    case EROFS: return kWriteProtectedCode;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kNotReadyCode;
    case EPIPE: return kWriteFaultCode;  // nobody reads the pipe any more
    case EIO: return op == HostOp::Read ? kReadFaultCode : kWriteFaultCode;
    default: return kGeneralFailureCode;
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
  // Not O_TRUNC: the name may stand for the input by the time it is opened.
  do fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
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
    if (n == 0) return 0;
    written += static_cast<size_t>(n);
  }
  return 0;
}

size_t HostWriteNoWait(HostFile file, const void* data, size_t size) {
  const int saved = errno;
  const char* p = static_cast<const char*>(data);
  // A file the program opened has an open file description of its own: its writes may stop
  // waiting altogether. Standard output's is shared with whoever started the program; there a
  // poll for room must do, and a terminal that then takes less and waits is left to the
  // interrupted end's time limit.
  if (file != kStdIn && file != kStdOut) {
    const int flags = fcntl(file, F_GETFL);
    if (flags >= 0) fcntl(file, F_SETFL, flags | O_NONBLOCK);
  }
  // A pipe with room for one page takes a write of PIPE_BUF bytes whole, and PIPE_BUF is a
  // multiple of the record size.
  const size_t most = HostIsRegularFile(file) ? size : PIPE_BUF;
  size_t done = 0;
  while (done < size) {
    pollfd ready{file, POLLOUT, 0};
    if (poll(&ready, 1, 50) != 1 || (ready.revents & POLLOUT) == 0) break;
    const size_t want = size - done < most ? size - done : most;
    const ssize_t n = write(file, p + done, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  errno = saved;
  return done;
}

int HostClose(HostFile file, HostOp op) {
  // On Linux the descriptor is gone even when close reports EINTR; it must not be closed again.
  if (close(file) != 0 && errno != EINTR) return Failure(op);
  return 0;
}

int HostTruncate(HostFile file, uint64_t size) {
  struct stat st;
  if (fstat(file, &st) != 0) return Failure(HostOp::Write);
  if (!S_ISREG(st.st_mode)) return 0;
  const auto at = static_cast<off_t>(size);
  // A file of that length already is left alone: on ext4 a cut to 0 makes the close start the
  // writeback of everything written after it, which a new output need not wait for.
  if ((st.st_size != at && ftruncate(file, at) != 0) || lseek(file, at, SEEK_SET) != at) return Failure(HostOp::Write);
  return 0;
}

bool HostFileLength(HostFile file, uint64_t& length) {
  struct stat st;
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  length = static_cast<uint64_t>(st.st_size);
  return true;
}

bool HostIsRegularFile(HostFile file) {
  struct stat st;
  return fstat(file, &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Where an open file's bytes are kept: a file of a file system, or at the bottom of a stack of
// block devices, a device of its own; and which of those bytes the open file covers.
struct Store {
  bool Device;
  FileExtent Extent;
};

constexpr uint64_t kToTheEnd = UINT64_MAX;

uint64_t Plus(uint64_t at, uint64_t by) { return at > kToTheEnd - by ? kToTheEnd : at + by; }

#ifdef __linux__
constexpr uint64_t kSector = 512;  // what sysfs counts in, whatever the device's own sector
constexpr int kMostStacked = 8;    // devices on devices followed down, at most

// /sys/dev/block/MAJ:MIN/`leaf` of `device`, without its line end.
bool SysText(dev_t device, const char* leaf, char* text, size_t capacity) {
  char path[128];
  const int length = snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major(device), minor(device), leaf);
  if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  do n = read(fd, text, capacity - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  if (text[n - 1] == '\n') --n;
  text[n] = '\0';
  return true;
}

bool SysNumber(dev_t device, const char* leaf, uint64_t& number) {
  char text[32];
  if (!SysText(device, leaf, text, sizeof text)) return false;
  char* end;
  number = strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

// A device number as sysfs writes it, MAJ:MIN.
bool SysDevice(dev_t device, const char* leaf, dev_t& found) {
  char text[32];
  if (!SysText(device, leaf, text, sizeof text)) return false;
  char* colon;
  const unsigned long high = strtoul(text, &colon, 10);
  if (colon == text || *colon != ':') return false;
  char* end;
  const unsigned long low = strtoul(colon + 1, &end, 10);
  if (end == colon + 1 || *end != '\0') return false;
  found = makedev(static_cast<unsigned>(high), static_cast<unsigned>(low));
  return true;
}

// A device number as the loop driver encodes it (the kernel's huge_encode_dev).
dev_t KernelDevice(uint64_t encoded) {
  return makedev(static_cast<unsigned>((encoded & 0xFFF00) >> 8),
                 static_cast<unsigned>((encoded & 0xFF) | ((encoded >> 12) & 0xFFF00)));
}

// What a loop device reads and writes: a file, or another block device, from `Offset` on and
// `Limit` bytes long (0: to its end).
struct Backing {
  bool Device;
  dev_t Volume;  // the file's file system, or the device itself
  uint64_t Index;
  uint64_t Offset, Limit;
};

// The backing of loop device `device`, when it is one that has a backing: from the driver,
// through `file` open on it (or on a partition of it), else from what sysfs names.
bool LoopBacking(int file, dev_t device, Backing& backing) {
  loop_info64 info{};
  if (file >= 0 && major(device) == LOOP_MAJOR && ioctl(file, LOOP_GET_STATUS64, &info) == 0) {
    // A file has no device number of its own; a device has.
    backing.Device = info.lo_rdevice != 0;
    backing.Volume = KernelDevice(backing.Device ? info.lo_rdevice : info.lo_device);
    backing.Index = info.lo_inode;
    backing.Offset = info.lo_offset;
    backing.Limit = info.lo_sizelimit;
    return true;
  }
  char path[PATH_MAX];
  struct stat st;
  if (!SysText(device, "loop/backing_file", path, sizeof path) || stat(path, &st) != 0 ||
      !SysNumber(device, "loop/offset", backing.Offset) || !SysNumber(device, "loop/sizelimit", backing.Limit))
    return false;
  backing.Device = S_ISBLK(st.st_mode);
  backing.Volume = backing.Device ? st.st_rdev : st.st_dev;
  backing.Index = st.st_ino;
  return true;
}
#endif

// The store of block device `device`, with `file` open on it (or -1), followed down as far as
// the kernel tells: a partition to its whole disk, a loop device to its backing file.
// Device-mapper and md devices are stores of their own.
Store BlockStore([[maybe_unused]] int file, dev_t device) {
  uint64_t start = 0, end = kToTheEnd;
#ifdef __linux__
  uint64_t sectors, first, number;
  if (SysNumber(device, "size", sectors)) end = sectors * kSector;
  for (int depth = 0; depth < kMostStacked; ++depth) {
    dev_t disk;
    if (SysNumber(device, "partition", number) && SysNumber(device, "start", first) &&
        SysDevice(device, "../dev", disk)) {
      start = Plus(start, first * kSector);
      end = Plus(end, first * kSector);
      device = disk;
    }
    Backing backing;
    // The driver answers through a file open on the device or on a partition of it, not on
    // a device beneath it.
    if (!LoopBacking(depth == 0 ? file : -1, device, backing)) break;
    if (backing.Limit != 0 && backing.Limit < end) end = backing.Limit;
    start = Plus(start, backing.Offset);
    end = Plus(end, backing.Offset);
    if (!backing.Device) return {false, {{backing.Volume, backing.Index}, start, end}};
    device = backing.Volume;
  }
#endif
  return {true, {{device, 0}, start, end}};
}

// Two nodes of one block device are one store of bytes, and a loop device or a partition is
// the file or disk beneath it. Character devices keep their own numbers: writing one node of a
// device while reading another loses no stored bytes.
Store StoreOf(int file, const struct stat& st) {
  if (S_ISBLK(st.st_mode)) return BlockStore(file, st.st_rdev);
  return {false, {{st.st_dev, st.st_ino}, 0, kToTheEnd}};
}

bool SameStore(const Store& a, const Store& b) { return a.Device == b.Device && SharesBytes(a.Extent, b.Extent); }

}  // namespace

int HostSameFile(HostFile a, HostFile b, bool& same) {
  same = false;
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return Failure(HostOp::Read);
  same = SameStore(StoreOf(a, sa), StoreOf(b, sb));
  return 0;
}

int HostSameFileAsName(HostFile file, const std::string& name, bool& same) {
  same = false;
  struct stat sf, sn;
  // A name that names no file is no other name of one.
  if (name.find('\0') != std::string::npos || stat(name.c_str(), &sn) != 0) return 0;
  if (fstat(file, &sf) != 0) return Failure(HostOp::Read);
  same = SameStore(StoreOf(file, sf), StoreOf(-1, sn));
  return 0;
}

int HostSkipBack(HostFile file, size_t count) {
  if (count != 0 && lseek(file, -static_cast<off_t>(count), SEEK_CUR) < 0) return Failure(HostOp::Read);
  return 0;
}

bool HostIsCharDevice(HostFile file) {
  struct stat st;
  return fstat(file, &st) == 0 && S_ISCHR(st.st_mode);
}

bool HostIsTerminal(HostFile file) { return isatty(file) == 1; }

int HostStart() {
  // Standard input is only read and standard output only written: a file opened the other way
  // round makes each fail with EBADF, as a closed one does. /dev/null serves, or where it cannot
  // be opened (a bare container, no file left), the matching end of a pipe.
  constexpr int kReserveFlags[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, since the lower ones are open by now.
    const int reserve = open("/dev/null", kReserveFlags[fd]);
    if (reserve == fd) continue;
    if (reserve >= 0) close(reserve);
    int ends[2];
    if (pipe(ends) != 0) return Failure(HostOp::Open);
    // ends[0], the reading end, took this number; ends[1] a higher one.
    const int wanted = kReserveFlags[fd] == O_RDONLY ? ends[0] : ends[1];
    const int other = wanted == ends[0] ? ends[1] : ends[0];
    if (wanted != fd) {
      if (dup2(wanted, fd) != fd) return Failure(HostOp::Open);
      close(wanted);
    }
    if (other != fd) close(other);
  }
  return 0;
}

void HostExit(int status) { _exit(status); }

#ifdef __linux__
namespace {
// Read once, when first asked: the groups' files are a few dozen calls.
const CgroupLimits& ProcessCgroupLimits() {
  static const CgroupLimits limits = ReadCgroupLimits("");
  return limits;
}
}  // namespace
#endif

unsigned HostUsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  unsigned usable = count > 0 ? static_cast<unsigned>(count) : 1;
#ifdef __linux__
  // A container's --cpus, a CI runner's or Kubernetes' limit: more threads than the quota only
  // wait for each other.
  const unsigned quota = ProcessCgroupLimits().Processors;
  if (quota != 0 && quota < usable) usable = quota;
#endif
  return usable;
}

bool HostMemoryRoom(uint64_t& room) {
#ifdef __linux__
  const CgroupLimits& limits = ProcessCgroupLimits();
  room = limits.MemoryRoom;
  return limits.HasMemoryLimit;
#else
  (void)room;
  return false;
#endif
}

namespace {
sigset_t HeldMask;
}  // namespace

void HostHoldSignals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &HeldMask);
}

void HostReleaseSignals() { pthread_sigmask(SIG_SETMASK, &HeldMask, nullptr); }

#if defined(__linux__) && !defined(POUR_LOCK_WORD_SLEEP)
// The word itself, not through the library's atomic wait, which gives the processor up a dozen
// times before it sleeps: on a loaded machine each of those hands it to another program.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

void HostSleepWhile(const std::atomic<uint32_t>& word, uint32_t value) {
  (void)syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void HostWakeAll(const std::atomic<uint32_t>& word) {
  (void)syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#endif
