#include <gtest/gtest.h>

#include <cerrno>

#include "frame/host.h"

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
