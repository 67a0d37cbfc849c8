#pragma once
// What tells one file from another on the hosts that number their files (POSIX, Windows): the
// volume (device) and the file's number on it. A file's number is unique on its own volume only.

#include <cstdint>

struct FileIdentity {
  uint64_t Volume;
  uint64_t Index;
};

constexpr bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.Volume == b.Volume && a.Index == b.Index;
}
