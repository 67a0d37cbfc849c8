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

// The bytes from Start up to End (not included) of one stored file. A file of a file system
// covers all of it; a device stacked on a file (a loop device, a partition) covers a part.
struct FileExtent {
  FileIdentity Identity;
  uint64_t Start;
  uint64_t End;
};

// Whether the two share a byte: writing one changes what the other reads.
constexpr bool SharesBytes(const FileExtent& a, const FileExtent& b) {
  return SameIdentity(a.Identity, b.Identity) && a.Start < a.End && b.Start < b.End && a.Start < b.End &&
         b.Start < a.End;
}
