#include "frame/posix/cgroup_limits.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A whole small file; empty where it cannot be read. By pread, so that a trace of the
// program's reads (strace -e read) shows the input's alone.
std::string ReadSmallFile(const std::string& name) {
  std::string text;
  const int file = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = pread(file, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(file);
  return text;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A decimal number and nothing else but a line end; false for "max", "-1" or a word.
bool ParseCount(const std::string& text, uint64_t& value) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
  if (end == 0 || end > 19) return false;
  value = 0;
  for (size_t i = 0; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return true;
}

// mountinfo writes a space, a tab, a line end and a backslash in a path as \ and three octal digits.
std::string Unescaped(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
        text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A `key value` line of a memory.stat file.
bool StatValue(const std::string& stat, const std::string& key, uint64_t& value) {
  for (const std::string& line : Split(stat, '\n')) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ') {
      return ParseCount(line.substr(key.size() + 1), value);
    }
  }
  return false;
}

// v1 writes "no limit" as the largest page count it keeps, in bytes (2^63 less a page).
constexpr uint64_t kNoMemoryLimit = uint64_t{1} << 62;

struct Tightest {
  CgroupLimits Limits;

  void Processors(uint64_t quota, uint64_t period) {
    if (quota == 0 || period == 0) return;
    const uint64_t rounded = (quota + period - 1) / period;
    const unsigned processors = static_cast<unsigned>(std::min<uint64_t>(rounded, 1u << 20));
    if (Limits.Processors == 0 || processors < Limits.Processors) Limits.Processors = processors;
  }

  // `used` less the file pages the kernel would take back before it fails a request.
  void Memory(uint64_t limit, uint64_t used, uint64_t reclaimable) {
    if (limit >= kNoMemoryLimit) return;
    used -= std::min(used, reclaimable);
    const uint64_t room = used < limit ? limit - used : 0;
    if (!Limits.HasMemoryLimit || room < Limits.MemoryRoom) Limits.MemoryRoom = room;
    Limits.HasMemoryLimit = true;
  }
};

void ReadUnifiedFolder(const std::string& folder, Tightest& tightest) {
  // "max 100000", or the quota and the period in microseconds.
  const std::vector<std::string> cpu = Split(ReadSmallFile(folder + "/cpu.max"), ' ');
  uint64_t quota = 0, period = 0;
  if (cpu.size() == 2 && ParseCount(cpu[0], quota) && ParseCount(cpu[1], period)) tightest.Processors(quota, period);
  uint64_t limit = 0, used = 0, inactive = 0;
  if (ParseCount(ReadSmallFile(folder + "/memory.max"), limit) &&
      ParseCount(ReadSmallFile(folder + "/memory.current"), used)) {
    (void)StatValue(ReadSmallFile(folder + "/memory.stat"), "inactive_file", inactive);
    tightest.Memory(limit, used, inactive);
  }
}

void ReadCpuFolder(const std::string& folder, Tightest& tightest) {
  uint64_t quota = 0, period = 0;  // a quota of -1: none
  if (ParseCount(ReadSmallFile(folder + "/cpu.cfs_quota_us"), quota) &&
      ParseCount(ReadSmallFile(folder + "/cpu.cfs_period_us"), period)) {
    tightest.Processors(quota, period);
  }
}

void ReadMemoryFolder(const std::string& folder, Tightest& tightest) {
  uint64_t limit = 0, used = 0, inactive = 0;
  if (ParseCount(ReadSmallFile(folder + "/memory.limit_in_bytes"), limit) &&
      ParseCount(ReadSmallFile(folder + "/memory.usage_in_bytes"), used)) {
    // The usage counts the groups below; so does the total_ figure.
    (void)StatValue(ReadSmallFile(folder + "/memory.stat"), "total_inactive_file", inactive);
    tightest.Memory(limit, used, inactive);
  }
}

}  // namespace

std::vector<CgroupLine> ParseCgroupFile(const std::string& text) {
  std::vector<CgroupLine> lines;
  for (const std::string& line : Split(text, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    CgroupLine parsed;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (!controllers.empty()) parsed.Controllers = Split(controllers, ',');
    parsed.Path = line.substr(second + 1);
    if (parsed.Path.empty() || parsed.Path[0] != '/') continue;
    lines.push_back(parsed);
  }
  return lines;
}

std::vector<CgroupMount> ParseCgroupMounts(const std::string& mountinfo) {
  std::vector<CgroupMount> mounts;
  for (const std::string& line : Split(mountinfo, '\n')) {
    const std::vector<std::string> fields = Split(line, ' ');
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 6 || dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    if (type != "cgroup" && type != "cgroup2") continue;
    CgroupMount mount;
    mount.Unified = type == "cgroup2";
    if (!mount.Unified) mount.Controllers = Split(dash[3], ',');
    mount.Root = Unescaped(fields[3]);
    mount.MountPoint = Unescaped(fields[4]);
    mounts.push_back(mount);
  }
  return mounts;
}

std::vector<std::string> CgroupFolders(const CgroupMount& mount, const std::string& path) {
  std::string inside;  // the group's path below the mount's top
  if (mount.Root == "/") {
    inside = path;
  } else if (path.compare(0, mount.Root.size(), mount.Root) == 0 &&
             (path.size() == mount.Root.size() || path[mount.Root.size()] == '/')) {
    inside = path.substr(mount.Root.size());
  }
  if (inside == "/" || inside.find("/..") != std::string::npos) inside.clear();
  std::vector<std::string> folders;
  for (;;) {
    folders.push_back(mount.MountPoint + inside);
    if (inside.empty()) break;
    inside.erase(inside.rfind('/'));
  }
  return folders;
}

CgroupLimits ReadCgroupLimits(const std::string& root) {
  const std::vector<CgroupLine> groups = ParseCgroupFile(ReadSmallFile(root + "/proc/self/cgroup"));
  const std::vector<CgroupMount> mounts = ParseCgroupMounts(ReadSmallFile(root + "/proc/self/mountinfo"));
  Tightest tightest;
  for (const CgroupLine& group : groups) {
    for (const CgroupMount& mount : mounts) {
      if (group.Controllers.empty() != mount.Unified) continue;
      const bool cpu = Has(group.Controllers, "cpu") && Has(mount.Controllers, "cpu");
      const bool memory = Has(group.Controllers, "memory") && Has(mount.Controllers, "memory");
      if (!mount.Unified && !cpu && !memory) continue;
      for (const std::string& folder : CgroupFolders(mount, group.Path)) {
        if (mount.Unified) ReadUnifiedFolder(root + folder, tightest);
        if (cpu) ReadCpuFolder(root + folder, tightest);
        if (memory) ReadMemoryFolder(root + folder, tightest);
      }
      break;  // the first mount of a hierarchy; another is the same groups again
    }
  }
  return tightest.Limits;
}
