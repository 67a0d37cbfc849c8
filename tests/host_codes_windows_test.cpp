/*
 * Checks which code HostFailureCode gives for a Win32 error met during an open, read or write. One
 * table holds the error, the operation and the expected code, and one loop runs through it, so a
 * new case is a new row.
 */
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "frame/host.h"

namespace {

TEST(HostFailureCode, Win32ErrorsBecomeTheKnownCodes) {
  const struct {
    DWORD error;
    HostOp op;
    int code;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, HostOp::Open, 3},       {ERROR_PATH_NOT_FOUND, HostOp::Open, 3},
      {ERROR_FILENAME_EXCED_RANGE, HostOp::Open, 3}, {ERROR_INVALID_NAME, HostOp::Open, 3},
      {ERROR_TOO_MANY_OPEN_FILES, HostOp::Open, 4},  {ERROR_ACCESS_DENIED, HostOp::Open, 5},
      {ERROR_SHARING_VIOLATION, HostOp::Open, 5},    {ERROR_INVALID_HANDLE, HostOp::Write, 6},
      {ERROR_DISK_FULL, HostOp::Write, 101},         {ERROR_HANDLE_DISK_FULL, HostOp::Write, 101},
      {ERROR_WRITE_PROTECT, HostOp::Write, 150},     {ERROR_NOT_READY, HostOp::Read, 152},
      {ERROR_WRITE_FAULT, HostOp::Write, 160},       {ERROR_READ_FAULT, HostOp::Read, 161},
      {ERROR_GEN_FAILURE, HostOp::Read, 162},        {ERROR_BROKEN_PIPE, HostOp::Write, 160},
      {ERROR_NO_DATA, HostOp::Write, 160},           {ERROR_PIPE_NOT_CONNECTED, HostOp::Write, 160},
      {ERROR_INVALID_PARAMETER, HostOp::Write, 162},
  };
  for (const auto& c : cases) {
    // A failed EXPECT_EQ lets the loop go on, so one run shows every wrong row. No error stands in
    // the table twice, so the printed number is enough to find its row.
    EXPECT_EQ(HostFailureCode(static_cast<int>(c.error), c.op), c.code) << "error " << c.error;
  }
}

}  // namespace
