// The control groups' limits read from fixture trees: /proc/self/cgroup, /proc/self/mountinfo
// and the groups' files as a v2 host, a v1 host, a hybrid one and containers show them.
#include "frame/posix/cgroup_limits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cgroup-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Files under the tree's root, by their absolute names.
  void Write(const std::map<std::string, std::string>& files) {
    for (const auto& [name, text] : files) {
      const std::filesystem::path path = root_ + name;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
    }
  }

  CgroupLimits Read() const { return ReadCgroupLimits(root_); }

  std::string root_;
};

constexpr const char* kUnifiedMount =
    "24 30 0:22 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";

TEST(CgroupParse, CgroupFileLines) {
  const auto lines = ParseCgroupFile("12:cpu,cpuacct:/a/b\n4:memory:/x\n0::/user.slice/s:1\nbad\n1:name=systemd:\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Controllers, (std::vector<std::string>{"cpu", "cpuacct"}));
  EXPECT_EQ(lines[0].Path, "/a/b");
  EXPECT_EQ(lines[1].Controllers, (std::vector<std::string>{"memory"}));
  EXPECT_TRUE(lines[2].Controllers.empty());
  EXPECT_EQ(lines[2].Path, "/user.slice/s:1");  // a colon in the path is the path's
}

TEST(CgroupParse, MountsWithOptionalFieldsAndEscapes) {
  const auto mounts = ParseCgroupMounts(
      std::string(kUnifiedMount) +
      "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu\\040x rw,relatime shared:1 master:2 - cgroup cgroup rw,cpu,cpuacct\n"
      "40 32 0:37 / /proc rw - proc proc rw\n"
      "41 32 0:38 / /short rw -\n");
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_TRUE(mounts[0].Unified);
  EXPECT_EQ(mounts[0].MountPoint, "/sys/fs/cgroup");
  EXPECT_FALSE(mounts[1].Unified);
  EXPECT_EQ(mounts[1].Root, "/docker/abc");
  EXPECT_EQ(mounts[1].MountPoint, "/sys/fs/cgroup/cpu x");
  EXPECT_EQ(mounts[1].Controllers, (std::vector<std::string>{"rw", "cpu", "cpuacct"}));
}

TEST(CgroupParse, FoldersFromTheGroupUpToTheMount) {
  CgroupMount mount;
  mount.Root = "/";
  mount.MountPoint = "/m";
  EXPECT_EQ(CgroupFolders(mount, "/a/b"), (std::vector<std::string>{"/m/a/b", "/m/a", "/m"}));
  EXPECT_EQ(CgroupFolders(mount, "/"), (std::vector<std::string>{"/m"}));
  // A cgroup namespace shows a group outside it as a path up from its root.
  EXPECT_EQ(CgroupFolders(mount, "/../../system.slice"), (std::vector<std::string>{"/m"}));
  // A container without a namespace: the mount's top is the container's group, which the
  // process's path names in full.
  mount.Root = "/docker/abc";
  EXPECT_EQ(CgroupFolders(mount, "/docker/abc"), (std::vector<std::string>{"/m"}));
  EXPECT_EQ(CgroupFolders(mount, "/docker/abc/job"), (std::vector<std::string>{"/m/job", "/m"}));
  EXPECT_EQ(CgroupFolders(mount, "/docker/abcd"), (std::vector<std::string>{"/m"}));
}

TEST_F(CgroupTree, NoGroupsNoLimits) {
  const CgroupLimits limits = Read();
  EXPECT_EQ(limits.Processors, 0u);
  EXPECT_FALSE(limits.HasMemoryLimit);
}

// v2, a container whose group is the root: the quota rounded up.
TEST_F(CgroupTree, UnifiedContainerAtTheRoot) {
  Write({{"/proc/self/cgroup", "0::/\n"},
         {"/proc/self/mountinfo", kUnifiedMount},
         {"/sys/fs/cgroup/cpu.max", "150000 100000\n"},
         {"/sys/fs/cgroup/memory.max", "67108864\n"},
         {"/sys/fs/cgroup/memory.current", "20971520\n"},
         {"/sys/fs/cgroup/memory.stat", "anon 1\nfile 9\ninactive_file 4194304\nactive_file 1\n"}});
  const CgroupLimits limits = Read();
  EXPECT_EQ(limits.Processors, 2u);
  ASSERT_TRUE(limits.HasMemoryLimit);
  EXPECT_EQ(limits.MemoryRoom, (64u << 20) - (20u << 20) + (4u << 20));
}

// v2 on a host: the tightest of the group's and its parents'; "max" is no limit.
TEST_F(CgroupTree, UnifiedTightestOfEveryLevel) {
  Write({{"/proc/self/cgroup", "0::/a/b\n"},
         {"/proc/self/mountinfo", kUnifiedMount},
         {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"},
         {"/sys/fs/cgroup/a/cpu.max", "50000 100000\n"},
         {"/sys/fs/cgroup/a/b/memory.max", "max\n"},
         {"/sys/fs/cgroup/a/b/memory.current", "1000\n"},
         {"/sys/fs/cgroup/a/memory.max", "10000\n"},
         {"/sys/fs/cgroup/a/memory.current", "12000\n"}});
  const CgroupLimits limits = Read();
  EXPECT_EQ(limits.Processors, 1u);  // half a processor
  ASSERT_TRUE(limits.HasMemoryLimit);
  EXPECT_EQ(limits.MemoryRoom, 0u);  // over its limit, as a group may be
}

// v1, as docker shows it without a cgroup namespace; the hybrid host's cgroup2 mount has no
// controller files.
TEST_F(CgroupTree, SeparateHierarchies) {
  Write({{"/proc/self/cgroup", "5:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n1:name=systemd:/\n0::/\n"},
         {"/proc/self/mountinfo",
          std::string("30 1 0:1 / / rw - ext4 /dev/vda rw\n") +
              "33 32 0:30 /docker/abc /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
              "36 32 0:33 /docker/abc /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
              "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
         {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "300000\n"},
         {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"},
         {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "33554432\n"},
         {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "8388608\n"},
         {"/sys/fs/cgroup/memory/memory.stat", "inactive_file 1\ntotal_inactive_file 1048576\n"}});
  const CgroupLimits limits = Read();
  EXPECT_EQ(limits.Processors, 3u);
  ASSERT_TRUE(limits.HasMemoryLimit);
  EXPECT_EQ(limits.MemoryRoom, (32u << 20) - (8u << 20) + (1u << 20));
}

// v1's "none": a quota of -1 and the largest limit it keeps.
TEST_F(CgroupTree, SeparateHierarchiesWithoutLimits) {
  Write({{"/proc/self/cgroup", "4:memory:/g\n1:cpu:/\n"},
         {"/proc/self/mountinfo",
          "33 32 0:30 / /c rw - cgroup cgroup rw,cpu\n36 32 0:33 / /mem rw - cgroup cgroup rw,memory\n"},
         {"/c/cpu.cfs_quota_us", "-1\n"},
         {"/c/cpu.cfs_period_us", "100000\n"},
         {"/mem/g/memory.limit_in_bytes", "9223372036854771712\n"},
         {"/mem/g/memory.usage_in_bytes", "8388608\n"},
         {"/mem/memory.limit_in_bytes", "9223372036854771712\n"},
         {"/mem/memory.usage_in_bytes", "8388608\n"}});
  const CgroupLimits limits = Read();
  EXPECT_EQ(limits.Processors, 0u);
  EXPECT_FALSE(limits.HasMemoryLimit);
}

// Files that say nothing readable set nothing.
TEST_F(CgroupTree, UnreadableValuesAreNoLimit) {
  Write({{"/proc/self/cgroup", "0::/g\n"},
         {"/proc/self/mountinfo", kUnifiedMount},
         {"/sys/fs/cgroup/g/cpu.max", "100000\n"},
         {"/sys/fs/cgroup/g/memory.max", "lots\n"},
         {"/sys/fs/cgroup/g/memory.current", "1\n"},
         {"/sys/fs/cgroup/cpu.max", "0 100000\n"}});
  const CgroupLimits limits = Read();
  EXPECT_EQ(limits.Processors, 0u);
  EXPECT_FALSE(limits.HasMemoryLimit);
}

}  // namespace
