#pragma once
// The limits a Linux control group (cgroup v2, or v1's cpu and memory controllers) puts on the
// calling process, found the way a process inside a container must find them: its groups from
// /proc/self/cgroup, where their files are from /proc/self/mountinfo, and every group from its
// own up to its hierarchy's mount, each of which may hold a limit. Read once, before the input.

#include <cstdint>
#include <string>
#include <vector>

// One line of /proc/self/cgroup: "0::/path" (v2) or "ID:cpu,cpuacct:/path" (v1).
struct CgroupLine {
  std::vector<std::string> Controllers;  // empty for v2
  std::string Path;
};
std::vector<CgroupLine> ParseCgroupFile(const std::string& text);

// One cgroup file system of /proc/self/mountinfo.
struct CgroupMount {
  bool Unified = false;                  // cgroup2
  std::vector<std::string> Controllers;  // v1: the ones its options name
  std::string Root;                      // the group at the mount's top
  std::string MountPoint;                // with mountinfo's octal escapes undone
};
std::vector<CgroupMount> ParseCgroupMounts(const std::string& mountinfo);

// The folders, outermost last, whose files limit the group `path` of `mount`: its own, then each
// parent up to the mount's top. A group outside the mount's root (a cgroup namespace shows
// "/.." paths; a container may show the host's path) is the mount's top, as inside a container
// whose group is the root.
std::vector<std::string> CgroupFolders(const CgroupMount& mount, const std::string& path);

struct CgroupLimits {
  // The processors' worth the CPU quota allows, rounded up; 0: no quota.
  unsigned Processors = 0;
  // The bytes the memory limit leaves, less what the kernel can take back at once (file pages
  // not recently used); only where HasMemoryLimit.
  bool HasMemoryLimit = false;
  uint64_t MemoryRoom = 0;
};

// The tightest of every limit found; each file is read under `root` ("" for the system's own,
// a folder of fixture files in tests). Files that cannot be read or parsed set no limit.
CgroupLimits ReadCgroupLimits(const std::string& root);
