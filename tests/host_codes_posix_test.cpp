#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "frame/file_identity.h"
#include "frame/host.h"
#include "frame/interrupt.h"

namespace {

TEST(HostFailureCode, HostErrorsBecomeTheKnownCodes) {
  const struct {
    int error;
    HostOp op;
    int code;
  } cases[] = {
      {ENOENT, HostOp::Open, 3},      {ENOTDIR, HostOp::Open, 3},   {ENAMETOOLONG, HostOp::Open, 3},
      {ELOOP, HostOp::Open, 3},       {EMFILE, HostOp::Open, 4},    {ENFILE, HostOp::Open, 4},
      {EACCES, HostOp::Open, 5},      {EPERM, HostOp::Open, 5},     {EISDIR, HostOp::Open, 5},
      {ETXTBSY, HostOp::Open, 5},     {EEXIST, HostOp::Open, 5},    {EBADF, HostOp::Write, 6},
      {ENOSPC, HostOp::Write, 101},   {EDQUOT, HostOp::Write, 101}, {EFBIG, HostOp::Write, 101},
      {EROFS, HostOp::Open, 150},     {ENXIO, HostOp::Open, 152},   {ENODEV, HostOp::Read, 152},
      {ENOMEDIUM, HostOp::Read, 152}, {EIO, HostOp::Write, 160},    {EIO, HostOp::Open, 160},
      {EIO, HostOp::Read, 161},       {EPIPE, HostOp::Write, 160},  {EINVAL, HostOp::Write, 162},
      {EOVERFLOW, HostOp::Read, 162},
  };
  for (const auto& c : cases) EXPECT_EQ(HostFailureCode(c.error, c.op), c.code) << "errno " << c.error;
}

}  // namespace

namespace {

TEST(FileIdentity, AFileIsItsNumberOnItsVolume) {
  const struct {
    FileIdentity a, b;
    bool same;
  } cases[] = {
      {{1, 2}, {1, 2}, true},  {{1, 2}, {1, 3}, false},                  // another file on the volume
      {{1, 2}, {9, 2}, false},                                           // the same number on another volume
      {{1, 2}, {2, 1}, false},                                           // the parts are not interchangeable
      {{0, 0}, {0, 0}, true},  {{1, uint64_t{1} << 40}, {1, 0}, false},  // wide file numbers compared whole
  };
  for (const auto& c : cases) EXPECT_EQ(SameIdentity(c.a, c.b), c.same) << c.a.Volume << ":" << c.a.Index;
}

TEST(FileIdentity, ExtentsOfOneFileAreOneWhereTheyShareAByte) {
  constexpr uint64_t kEnd = UINT64_MAX;
  const struct {
    FileExtent a, b;
    bool same;
  } cases[] = {
      {{{1, 2}, 0, kEnd}, {{1, 2}, 512, 1024}, true},  // a loop device's part of its file
      {{{1, 2}, 0, 512}, {{1, 2}, 511, 1024}, true},   // one byte in common
      {{{1, 2}, 0, 512}, {{1, 2}, 512, 1024}, false},  // side by side
      {{{1, 2}, 512, 1024}, {{1, 2}, 0, 512}, false},  // the other way round
      {{{1, 2}, 0, kEnd}, {{1, 3}, 0, kEnd}, false},   // another file
      {{{1, 2}, 100, 100}, {{1, 2}, 0, kEnd}, false},  // an empty part holds no byte
  };
  for (const auto& c : cases) EXPECT_EQ(SharesBytes(c.a, c.b), c.same) << c.a.Start << "-" << c.a.End;
}

// The roots of two of the kernel's own file systems share a file number on different devices.
TEST(FileIdentity, SameNumberOnAnotherDeviceIsAnotherFile) {
  const char* const roots[] = {"/proc", "/sys", "/dev", "/dev/shm", "/run"};
  int a = -1, b = -1;
  for (const char* first : roots) {
    for (const char* second : roots) {
      struct stat sa, sb;
      if (a >= 0 || stat(first, &sa) != 0 || stat(second, &sb) != 0) continue;
      if (sa.st_ino == sb.st_ino && sa.st_dev != sb.st_dev) {
        a = open(first, O_RDONLY | O_DIRECTORY);
        b = open(second, O_RDONLY | O_DIRECTORY);
      }
    }
  }
  if (a < 0 || b < 0) GTEST_SKIP() << "no two file systems here share a root's file number";
  bool same = true;
  EXPECT_EQ(HostSameFile(a, b, same), 0);
  EXPECT_FALSE(same);
  const int again = dup(a);
  EXPECT_EQ(HostSameFile(a, again, same), 0);
  EXPECT_TRUE(same);
  close(a);
  close(b);
  close(again);
}

// The interrupted end's time limit ends a process that waits for good, even one started with
// the limit's signal blocked.
TEST(TimeLimit, EndsAProcessThatWaits) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarm, nullptr);
    LimitTheEnd(100);
    char c;
    (void)read(ends[0], &c, 1);  // nobody writes
    _exit(0);
  }
  close(ends[0]);
  int status = 0;
  pid_t done = 0;
  for (int waited = 0; waited < 500 && done == 0; ++waited) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(ends[1]);
  ASSERT_NE(done, 0) << "still waiting after 5 s";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

}  // namespace
