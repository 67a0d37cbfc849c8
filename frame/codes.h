#pragma once
// The numbers the programs end with: the exit statuses of their own, and the failure codes that
// a run-time failure report carries (DOS's, which scripts and users know), each host's errors
// mapped onto them in its HostFailureCode.

// Exit statuses besides a failure's code.
inline constexpr int kStatusDone = 0;
inline constexpr int kStatusBadLine = 1;
inline constexpr int kStatusNoInput = 2;  // cannot be opened, or is the output or standard output
inline constexpr int kStatusInterrupted = 255;

// Failure codes.
inline constexpr int kPathNotFoundCode = 3;
inline constexpr int kNoHandleLeftCode = 4;
inline constexpr int kAccessDeniedCode = 5;
inline constexpr int kBadHandleCode = 6;
inline constexpr int kShortWriteCode = 101;  // a write that stored fewer bytes than given (a full disk)
// A failing device: 150 plus DOS's device error code (0 to 12).
inline constexpr int kDeviceErrorCode = 150;
inline constexpr int kWriteProtectedCode = kDeviceErrorCode + 0;
inline constexpr int kNotReadyCode = kDeviceErrorCode + 2;
inline constexpr int kWriteFaultCode = kDeviceErrorCode + 10;
inline constexpr int kReadFaultCode = kDeviceErrorCode + 11;
inline constexpr int kGeneralFailureCode = kDeviceErrorCode + 12;
