// Large regular files, which the programs convert on several threads: for every outcome the
// same bytes, console text and status as with one thread (POUR_WORKERS=1), including read
// failures, a full output, signals and a file that changes during the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "converter/conversion.h"
#include "converter/threaded_pass.h"
#include "frame/codes.h"
#include "frame/records.h"
#include "program_test_support.h"

namespace {

constexpr size_t kLarge = kThreadedPassThreshold + (size_t{3} << 20);  // a few blocks over the threshold

std::string HexWords(size_t bytes, uint32_t seed = 1) {
  std::string text;
  text.reserve(bytes + 16);
  char line[16];
  for (uint32_t i = seed; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, "%08X\r\n", i * 2654435761u);
    text += line;
  }
  return text;
}

// Decimal lines with every line end, "@" lines of every length and lines over the look, so that
// the reads' blocks are cut at every kind of place.
std::string MixedDecimals(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(bytes + 1024);
  while (text.size() < bytes) {
    const auto pick = random() % 1000;
    if (pick < 2) {
      text += '@';
      text.append(200 + random() % 600, 'x');
    } else {
      text += std::to_string(static_cast<int32_t>(random()));
    }
    const auto end = random() % 4;
    text += end == 0 ? "\r" : "\r\n";
  }
  return text;
}

class ThreadedPassRun : public ProgramTest {
 protected:
  // Held to one processor, the programs take no threads: their runs here are given two of the
  // machine's, as on a machine with two, where a process may have them (taskset). The count's
  // own tests take the process's processors as they are.
  void SetUp() override {
    ProgramTest::SetUp();
    if (AffinityProcessors().size() >= 2) return;
    const std::string two = OnlineProcessors(2);
    if (!two.empty()) programPrefix_ = {"taskset", "-c", two};
  }

  // The processors the programs run on here.
  unsigned ProgramProcessors() const {
    return programPrefix_.empty() ? static_cast<unsigned>(AffinityProcessors().size()) : 2u;
  }

  // For the tests that look at the threads themselves.
  bool NoThreads() const { return ProgramProcessors() < 2; }

  struct Outcome {
    RunResult run;
    std::string records;
  };

  // One run of `program` on NAME with POUR_WORKERS set as given ("" leaves it unset).
  Outcome Convert(const std::string& program, const std::string& name, const std::string& workers,
                  RunOptions o = {}) {
    std::filesystem::remove(Path(name + ".DAT"));
    if (!workers.empty()) o.environment.emplace_back("POUR_WORKERS", workers);
    Outcome outcome{Run(program, {name}, o), ""};
    outcome.records = ReadFile(name + ".DAT");
    return outcome;
  }

  // The input is one the programs convert on several threads.
  void ExpectLarge(const std::string& file) {
    ASSERT_GE(std::filesystem::file_size(Path(file)), kThreadedPassThreshold) << file << " is converted on one thread";
  }

  // The threaded runs give what the single pass gives.
  void ExpectSameAsOneThread(const std::string& program, const std::string& name, const RunOptions& o = {}) {
    ExpectLarge(name + (program == "hexpour" ? ".MEM" : ".DEC"));
    const Outcome single = Convert(program, name, "1", o);
    for (const std::string workers : {"2", "5", ""}) {
      const Outcome threaded = Convert(program, name, workers, o);
      EXPECT_EQ(threaded.run.status, single.run.status) << name << ", workers " << workers;
      EXPECT_EQ(threaded.run.out, single.run.out) << name << ", workers " << workers;
      EXPECT_TRUE(threaded.records == single.records)
          << name << ", workers " << workers << ": " << threaded.records.size() << " bytes, not "
          << single.records.size();
    }
  }

  // The threads the run started once it had opened its input, as strace sees them (a
  // sanitizer's runtime starts one of its own before).
  int ThreadsStarted(const std::string& name, const RunOptions& given) {
    RunOptions o = given;
    o.prefix.insert(o.prefix.begin(),
                    {"strace", "-f", "-qq", "-o", Path(".threads"), "-e", "trace=clone,clone3,openat"});
    std::filesystem::remove(Path(name + ".DAT"));
    const RunResult r = Run("hexpour", {name}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    std::istringstream trace(ReadFile(".threads"));
    int clones = 0;
    bool opened = false;
    for (std::string line; std::getline(trace, line);) {
      opened = opened || line.find("\"" + name + ".MEM\"") != std::string::npos;
      clones += opened && line.find("clone") != std::string::npos;
    }
    return clones;
  }

  // The threads a run on NAME starts, counted while the run is held inside the long skipped line
  // at the end of the input (its ".MEM" holds data lines, then "@" over a hole): the tasks of
  // the program's process beside those of a run on one thread, in which the host or a runtime
  // (wine, qemu, ThreadSanitizer) may have threads of its own. Needs no tracer, so it counts
  // under every emulator too. The first worker starts the others while the run goes on, so the
  // count is looked at until it reaches `expected` (or for 20 s), and then told.
  int ThreadsWhileHeld(const std::string& name, const RunOptions& given, int expected) {
    auto tasks = [&](RunOptions o, int atLeast) {
      std::filesystem::remove(Path(name + ".DAT"));
      Started run = Start("hexpour", {name}, o);
      // Two record blocks out: the threads have begun to start (before the first read), and the
      // run is on its way to the long line, where it stays.
      const bool converting = WaitForSize(Path(name + ".DAT"), 2 * kRecordBlockSize, 120);
      auto count = [&] {
        std::error_code error;
        int n = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid) + "/task", error)) {
          (void)task;
          ++n;
        }
        return n;
      };
      int n = count();
      for (int looks = 0; converting && n < atLeast && looks < 2000; ++looks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = count();
      }
      kill(-run.pid, SIGKILL);
      Finish(run);
      EXPECT_TRUE(converting) << "the run made no records";
      return converting ? n : -1000;
    };
    RunOptions single = given;
    single.environment.erase(std::remove_if(single.environment.begin(), single.environment.end(),
                                            [](const auto& v) { return v.first == "POUR_WORKERS"; }),
                             single.environment.end());
    single.environment.emplace_back("POUR_WORKERS", "1");
    const int alone = tasks(single, 0);
    return tasks(given, alone + expected) - alone;
  }
};

// The first bad line stops the run wherever its span lies: the records before it are written,
// and its number counts every line before.
TEST_F(ThreadedPassRun, EveryOutcomeAsWithOneThread) {
  const std::string words = HexWords(kLarge);
  const size_t lines = words.size() / 10;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"GOOD", words},
      {"FIRST", words.substr(0, 40) + "XYZ\r\n" + words},
      {"MIDDLE", words.substr(0, 10 * (lines / 2)) + "12 4\r\n" + words},
      {"LAST", words + "1G"},
      {"LONG", words.substr(0, 10 * (lines / 3)) + std::string(kInputBlockSize + 1000, '7') + "\r\n" + words},
      {"MARK", words.substr(0, 10 * (lines / 2) + 3) + "\x1a" + words},
      {"SKIPPED", words.substr(0, 10 * (lines / 3)) + "@" + std::string(3 * kInputBlockSize, 'z') + "\r" + words},
      {"EMPTY", words.substr(0, 10 * (lines - 7)) + "\r\n" + words.substr(0, 100)},
  };
  for (const auto& c : cases) {
    WriteFile(std::string(c.name) + ".MEM", c.text);
    ExpectSameAsOneThread("hexpour", c.name);
  }
  for (const uint32_t seed : {1u, 2u}) {
    const std::string name = "MIX" + std::to_string(seed);
    WriteFile(name + ".DEC", MixedDecimals(kLarge, seed));
    ExpectSameAsOneThread("numpour", name);
  }
}

// The default follows the processors the program may run on: its affinity mask, as `taskset`
// sets it, lowered to a CPU quota; a count asks for that many; one processor means one thread
// whatever is asked; an invalid count gives the default.
TEST_F(ThreadedPassRun, WorkersAsTheEnvironmentAndTheMachineSay) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts a thread of its own with the programs' first";
#endif
  programPrefix_.clear();  // the processors as they are, one included
  std::string text = HexWords(kThreadedPassThreshold + (size_t{1} << 20));
  WriteFile("H.MEM", text + "@");
  ASSERT_EQ(truncate(Path("H.MEM").c_str(), off_t{1} << 40), 0);
  const std::vector<int> mask = AffinityProcessors();
  ASSERT_FALSE(mask.empty());
  auto run = [](const char* workers, const std::string& cpus) {
    RunOptions o;
    if (workers != nullptr) o.environment.emplace_back("POUR_WORKERS", workers);
    if (!cpus.empty()) o.prefix = {"taskset", "-c", cpus};
    return o;
  };
  const bool taskset = HaveTool("taskset");
  const std::string one = std::to_string(mask[0]);
  const std::string two = mask.size() >= 2 ? one + "," + std::to_string(mask[1]) : "";
  // The default with `usable` processors, and a valid count with them.
  auto byDefault = [](unsigned usable) { return usable < 2 ? 0 : static_cast<int>(std::min(usable, kDefaultWorkerCap)); };
  auto counted = [](unsigned usable, int n) { return usable < 2 || n < 2 ? 0 : n; };
  const unsigned usable = UsableProcessors();
  const struct {
    const char* workers;
    std::string cpus;
    int threads;
  } cases[] = {
      {"1", "", counted(usable, 1)},
      {"2", "", counted(usable, 2)},
      {"7", "", counted(usable, 7)},
      {nullptr, "", byDefault(usable)},
      {"many", "", byDefault(usable)},
      {"0", "", byDefault(usable)},
      {"640", "", byDefault(usable)},  // past the most, however its digits begin
      {"4", taskset ? one : "", taskset ? 0 : counted(usable, 4)},
      {nullptr, taskset ? one : "", taskset ? 0 : byDefault(usable)},
      {nullptr, taskset ? two : "", taskset && !two.empty() ? byDefault(std::min(usable, 2u)) : byDefault(usable)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("POUR_WORKERS ") + (c.workers ? c.workers : "unset") + ", processors " +
                 (c.cpus.empty() ? "all of the mask" : c.cpus) + ", " + std::to_string(usable) + " usable");
    EXPECT_EQ(ThreadsWhileHeld("H", run(c.workers, c.cpus), c.threads), c.threads);
  }
}

// A file under the size at which threads pay is converted on one, whatever is asked.
TEST_F(ThreadedPassRun, SmallFileOnOneThread) {
  SKIP_UNDER_EMULATOR();
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer starts a thread of its own beside the programs'";
#endif
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("S.MEM", HexWords(kThreadedPassThreshold - 100));
  RunOptions o;
  o.environment.emplace_back("POUR_WORKERS", "4");
  EXPECT_EQ(ThreadsStarted("S", o), 0);
  EXPECT_EQ(ReadFile("S.DAT").size(), HexWords(kThreadedPassThreshold - 100).size() / 10 * 4);
}

// Where no thread can be had (a user at the limit of processes), the file is converted on one.
TEST_F(ThreadedPassRun, NoThreadToBeHadConvertsOnOne) {
  SKIP_UNDER_EMULATOR();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  WriteFile("N.MEM", HexWords(kLarge));
  const Outcome single = Convert("hexpour", "N", "1");
  // The program itself and no thread more, and two workers but not all.
  for (const long limit : {1L, 3L}) {
    RunOptions o;
    o.asNobody = true;
    // A user of its own, so that no other process counts against the limit, also where other
    // runs of the tests share the machine (the count is the kernel's, across containers).
    o.nobodyId = 60000 + static_cast<unsigned>(getpid() % 5000);
    o.processLimit = limit;
    const Outcome refused = Convert("hexpour", "N", "4", o);
    EXPECT_EQ(refused.run.status, 0) << "limit " << limit;
    EXPECT_EQ(refused.run.out, single.run.out) << "limit " << limit;
    EXPECT_TRUE(refused.records == single.records) << "limit " << limit;
  }
}

// The output is written in the single pass's block writes: a failure injected at the n-th
// write, or a size limit, meets the same records.
TEST_F(ThreadedPassRun, BlockWritesAsWithOneThread) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("B.DEC", MixedDecimals(kLarge, 7));
  ExpectLarge("B.DEC");
  auto writes = [&](const std::string& workers) {
    RunOptions o;
    o.prefix = {"strace", "-f", "-qq", "-o", Path(".writes"), "-P", Path("B.DAT"), "-e", "trace=write"};
    const Outcome outcome = Convert("numpour", "B", workers, o);
    EXPECT_EQ(outcome.run.status, 0);
    std::istringstream trace(ReadFile(".writes"));
    std::string sizes;
    for (std::string line; std::getline(trace, line);) {
      if (line.find("write(") != std::string::npos) sizes += line.substr(line.rfind("= ")) + " ";
    }
    return sizes;
  };
  const std::string single = writes("1");
  EXPECT_NE(single.find("= " + std::to_string(kRecordBlockSize)), std::string::npos) << single;
  EXPECT_EQ(writes("3"), single);
}

// The reads of a traced run's file, in the file's order (one reads at a time): the thread that
// made each, and whether the tracer failed it.
struct TracedReads {
  std::vector<std::string> threads;
  size_t firstFailed = 0;  // the ordinal of the first read failed on purpose; 0 where none was
};

TracedReads ReadsOf(const std::string& trace) {
  TracedReads reads;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" read(") == std::string::npos) continue;
    reads.threads.push_back(line.substr(0, line.find(' ')));
    if (reads.firstFailed == 0 && line.find("(INJECTED)") != std::string::npos) reads.firstFailed = reads.threads.size();
  }
  return reads;
}

// A read failure is met at the same read as with one thread: the same status, report and
// records. strace counts each thread's own calls, and which worker makes which read is not
// fixed, so the threaded run comes first, with each thread's n-th read failing, and tells which
// of the file's reads failed first; the single pass then fails that same read.
TEST_F(ThreadedPassRun, ReadFailureMetAtTheSameRead) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("R.MEM", HexWords(kLarge));
  WriteFile("L.MEM", HexWords(kLarge / 2) + std::string(3 * kInputBlockSize, '1') + "\r\n" + HexWords(kLarge / 2));
  ExpectLarge("R.MEM");
  ExpectLarge("L.MEM");
  constexpr unsigned kWorkers = 4;
  // The reads of the file aimed at: the first, two in the middle, the last with bytes, the one
  // at its end; and, for L, reads inside a bad line that runs over several blocks, which the
  // single pass makes before it tells the line bad.
  const size_t reads = kLarge / kInputBlockSize;
  const struct {
    const char* name;
    size_t read;
    const char* error;
  } cases[] = {
      {"R", 1, "EIO"},        {"R", reads / 2, "EIO"},     {"R", reads / 2 + 1, "EACCES"}, {"R", reads, "EIO"},
      {"R", reads + 1, "EIO"}, {"L", reads / 2 + 1, "EIO"}, {"L", reads / 2 + 2, "EIO"},
  };
  for (const auto& c : cases) {
    const std::string file = Path(std::string(c.name) + ".MEM");
    auto failing = [&](const std::string& when, const std::string& trace) {
      RunOptions o;
      // Only the reads of the input are counted, whatever else a runtime reads.
      o.prefix = {"strace", "-f", "-qq", "-o", trace, "-P", file, "-e", "trace=read",
                  "-e", "inject=read:error=" + std::string(c.error) + ":when=" + when};
      return o;
    };
    // Each thread's n-th read fails: near the read aimed at, or the nearest before it that a
    // thread reaches (the reads may fall to the workers unevenly).
    Outcome threaded;
    size_t failed = 0;
    for (size_t nth = (c.read + kWorkers - 1) / kWorkers; nth >= 1 && failed == 0; --nth) {
      threaded = Convert("hexpour", c.name, std::to_string(kWorkers), failing(std::to_string(nth), Path(".trace")));
      failed = ReadsOf(ReadFile(".trace")).firstFailed;
    }
    SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(failed) + " failed (aimed near " +
                 std::to_string(c.read) + ")");
    ASSERT_NE(failed, 0u) << "no read failed";
    const Outcome single = Convert("hexpour", c.name, "1", failing(std::to_string(failed), "/dev/null"));
    EXPECT_NE(single.run.status, 0);
    EXPECT_EQ(threaded.run.status, single.run.status);
    EXPECT_EQ(threaded.run.out, single.run.out);
    EXPECT_TRUE(threaded.records == single.records) << threaded.records.size() << " bytes, not " << single.records.size();
  }
}

// Where the single pass ends inside a block, the read after it is never made, so its failure
// is not met: byte 26 just behind the CR that ends a block, and a bad line before a line that
// runs on past its block.
TEST_F(ThreadedPassRun, ReadFailureBehindTheEndIsNotMet) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  if (NoThreads()) GTEST_SKIP() << "one processor, and no other to be had: the programs take no threads";
  constexpr size_t kRead = kInputBlockSize + kLineLook;  // what a read asks for with nothing carried
  static_assert(kRead % 10 == 0, "the 10-byte lines fill each read exactly");
  constexpr size_t kWorkers = 8, kBefore = 4;  // the reads before the one that fails
  constexpr size_t kTries = 60;
  const std::string words = HexWords(kLarge);
  const size_t cut = kBefore * kRead;
  std::string mark = words;
  mark[cut - 1] = '\x1a';  // the block's last line ends in its CR, and byte 26 follows
  std::string bad = words;
  bad.replace(cut - kRead / 2, 10, "ZZZZZZZZ\r\n");
  bad.replace(cut - 300, 900, std::string(900, '1'));  // longer than the look before the block ends
  WriteFile("M.MEM", mark);
  WriteFile("B.MEM", bad);
  const struct {
    const char* name;
    std::string out;
  } cases[] = {
      {"M", Banner("hexpour") + Summary(cut / 10, "M.DAT")},
      {"B", Banner("hexpour") + "Error at line " + std::to_string((cut - kRead / 2) / 10 + 1) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failing = [&](const std::string& when, const std::string& trace) {
      RunOptions o;
      o.prefix = {"strace", "-f", "-qq", "-o", trace, "-P", Path(std::string(c.name) + ".MEM"), "-e", "trace=read",
                  "-e", "inject=read:error=EIO:when=" + when};
      return o;
    };
    const Outcome single = Convert("hexpour", c.name, "1", failing(std::to_string(kBefore + 1), "/dev/null"));
    EXPECT_EQ(single.run.out, c.out);
    // Each thread's reads fail from its n-th on: which thread makes which read is not fixed.
    // Where a read of the first kBefore fails, the single pass failed at that read is the
    // outcome, and n goes up; where none fails, n goes down. Where none of them fails, a read
    // behind them is either never made or fails, and is not met: that is the case aimed at, and
    // it must come. Going round fixed values of n, it came in 0 to 8 tries of 60 beside 30 busy
    // loops; with n following the reads, in about every other try.
    bool aimed = false;
    for (size_t tries = 0, n = 2; tries < kTries && !aimed; ++tries) {
      const std::string from = std::to_string(n) + "+";
      const Outcome threaded = Convert("hexpour", c.name, std::to_string(kWorkers), failing(from, Path(".trace")));
      const TracedReads reads = ReadsOf(ReadFile(".trace"));
      const bool behind = reads.firstFailed == 0 || reads.firstFailed > kBefore;
      aimed = reads.firstFailed > kBefore || (reads.firstFailed == 0 && reads.threads.size() <= kBefore);
      if (reads.firstFailed != 0 && reads.firstFailed <= kBefore) {
        ++n;
      } else if (reads.firstFailed == 0 && n > 2) {
        --n;
      }
      const Outcome expected =
          behind ? single : Convert("hexpour", c.name, "1", failing(std::to_string(reads.firstFailed), "/dev/null"));
      EXPECT_EQ(threaded.run.status, expected.run.status) << "read " << reads.firstFailed << " failed first";
      EXPECT_EQ(threaded.run.out, expected.run.out) << "read " << reads.firstFailed << " failed first";
      EXPECT_TRUE(threaded.records == expected.records) << threaded.records.size() << " bytes, not " << expected.records.size();
    }
    EXPECT_TRUE(aimed) << "in " << kTries << " runs, no read behind the first " << kBefore << " failed, or each was met";
  }
}

// A size limit at a block's edge, just past it and within the last block.
TEST_F(ThreadedPassRun, FullOutputAsWithOneThread) {
  SKIP_UNDER_EMULATOR();  // the file-size limit is this host's
  WriteFile("F.MEM", HexWords(kLarge));
  const long blocks = static_cast<long>(kRecordBlockSize);
  for (const long limit : {blocks, 3 * blocks, 3 * blocks + 1, 5 * blocks - 2, 2 * blocks + 4096}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunOptions o;
    o.fileSizeLimit = limit;
    ExpectSameAsOneThread("hexpour", "F", o);
  }
}

// A failure to empty the old output ends a large file's run as with one thread, with nothing
// written and no thread's work shown.
TEST_F(ThreadedPassRun, OutputThatCannotBeEmptiedAsWithOneThread) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("E.MEM", HexWords(kLarge));
  const std::string old = HexWords(4096, 7);
  auto run = [&](const char* workers) {
    WriteFile("E.DAT", old);  // an empty one would not be cut at all
    RunOptions o;
    o.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=ftruncate", "-e", "inject=ftruncate:error=EIO:when=1"};
    o.environment.emplace_back("POUR_WORKERS", workers);
    return Run("hexpour", {"E"}, o);
  };
  const RunResult single = run("1");
  EXPECT_NE(single.status, 0);
  for (const char* workers : {"2", "8"}) {
    const RunResult threaded = run(workers);
    EXPECT_EQ(threaded.status, single.status) << workers << " workers";
    EXPECT_EQ(threaded.out, single.out) << workers << " workers";
    EXPECT_TRUE(ReadFile("E.DAT") == old) << workers << " workers: the old output was written to";
  }
}

// What a signal at an instant of a threaded run leaves: status 255, the banner only, and the
// file a prefix of the full result in whole records, at least `stored` bytes of it (what the
// file held before the signal), and short of the whole where the run was held before its end.
void ExpectInterruptedPrefix(const RunResult& r, const std::string& out, const std::string& full, size_t stored,
                             bool heldBeforeTheEnd) {
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.out, Banner("hexpour"));
  EXPECT_EQ(out.size() % 4, 0u);
  EXPECT_GE(out.size(), stored);
  if (heldBeforeTheEnd) {
    EXPECT_LT(out.size(), full.size()) << "the run was over before the signal";
  }
  EXPECT_TRUE(out.size() <= full.size() && full.compare(0, out.size(), out) == 0)
      << out.size() << " bytes are not a prefix of the full result";
}

// Whether a thread of `pid` is held by the tracer as it enters `call` on the file at `path`:
// seen so twice in a row, 20 ms apart, at the same place in the file.
bool WaitForHeldCall(pid_t pid, long call, const std::string& path, double seconds = 20) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::string last;
  for (int looks = 0; looks < seconds * 50; ++looks) {
    std::string seen;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
      std::ifstream state(task.path() / "stat");
      std::string line;
      std::getline(state, line);
      const size_t end = line.rfind(')');
      if (end == std::string::npos || line.compare(end, 3, ") t") != 0) continue;
      std::ifstream syscall(task.path() / "syscall");
      long number = -1;
      std::string fd;
      if (!(syscall >> number >> fd) || number != call) continue;
      const std::string link = process + "/fd/" + std::to_string(std::stol(fd, nullptr, 16));
      if (std::filesystem::read_symlink(link, error) != path) continue;
      std::ifstream info(process + "/fdinfo/" + std::to_string(std::stol(fd, nullptr, 16)));
      std::string position;
      std::getline(info, position);
      seen = task.path().filename().string() + " " + position;
    }
    if (!seen.empty() && seen == last) return true;
    last = seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A signal while the run is held at a chosen read of every worker, or at a chosen block write
// of the program's thread: the tracer holds that call and every one after it for a second
// (a thread it holds cannot end before, so a round lasts that long), so the run cannot end for
// seconds and the signal comes there whatever the machine's speed; the file holds what came
// before it.
TEST_F(ThreadedPassRun, SignalAtAHeldReadOrWriteKeepsAPrefix) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("I.MEM", HexWords(kLarge));
  const Outcome full = Convert("hexpour", "I", "1");
  ASSERT_EQ(full.run.status, 0);
  const std::vector<int> signals{SIGINT, SIGTERM, SIGQUIT, SIGHUP};
  const size_t reads = kLarge / kInputBlockSize, writes = full.records.size() / kRecordBlockSize;
  std::mt19937 random(31);
  for (int round = 0; round < 16; ++round) {
    const unsigned workers = round % 2 == 0 ? 4 : 2;
    const bool holdWrite = round % 4 == 3;
    // Each thread's n-th call is held (strace counts a thread's own calls): one of the block
    // writes, or a read that some thread makes with reads to come. Any thread may read, the
    // program's own too, and one of them makes at least a share of the reads.
    const size_t n = holdWrite ? 1 + random() % (writes - 1) : 1 + random() % (reads / (workers + 1) - 1);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(workers) + " workers, held at " +
                 (holdWrite ? "write " : "read ") + std::to_string(n));
    std::filesystem::remove(Path("I.DAT"));
    const std::string file = Path(holdWrite ? "I.DAT" : "I.MEM");
    RunOptions o;
    o.environment.emplace_back("POUR_WORKERS", std::to_string(workers));
    // A held write goes on once its delay is over, and the signal is taken after it.
    o.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", file, "-e", holdWrite ? "trace=write" : "trace=read",
                "-e", std::string("inject=") + (holdWrite ? "write" : "read") + ":delay_enter=1000000:when=" +
                          std::to_string(n) + "+"};
    Started run = Start("hexpour", {"I"}, o);
    const pid_t program = TraceePid(run.pid, ProgramPath("hexpour"));
    ASSERT_GT(program, 0);
    const bool held = WaitForHeldCall(program, holdWrite ? SYS_write : SYS_read, file);
    const size_t stored = std::filesystem::exists(Path("I.DAT")) ? std::filesystem::file_size(Path("I.DAT")) : 0;
    kill(program, held ? signals[static_cast<size_t>(round) % signals.size()] : SIGKILL);
    ASSERT_TRUE(held) << "the run was not held there";
    ASSERT_TRUE(EndsWithin(run, 20));
    const RunResult r = Finish(run);
    const std::string out = ReadFile("I.DAT");
    ExpectInterruptedPrefix(r, out, full.records, stored, true);
    if (holdWrite) {
      EXPECT_GE(out.size(), n * kRecordBlockSize) << "the held block write was not kept";
    }
  }
}

// A signal at many instants of a run that cannot end before it (its input ends in a skipped
// line over a hole that would take hours to read), on every host: while records are made, or
// once it skips.
TEST_F(ThreadedPassRun, SignalAtManyInstantsKeepsAPrefix) {
  const std::string text = HexWords(kLarge);
  WriteFile("I.MEM", text);
  const Outcome full = Convert("hexpour", "I", "1");
  ASSERT_EQ(full.run.status, 0);
  WriteFile("I.MEM", text + "@");
  ASSERT_EQ(truncate(Path("I.MEM").c_str(), off_t{1} << 40), 0);
  const std::vector<int> signals =
      WindowsPrograms() ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGQUIT, SIGHUP};
  // The records before the long line that are written while it is read; the last block's
  // wait in the program until the end.
  const size_t written = full.records.size() / kRecordBlockSize * kRecordBlockSize;
  std::mt19937 random(31);
  for (int round = 0; round < 24; ++round) {
    std::filesystem::remove(Path("I.DAT"));
    RunOptions o;
    o.environment.emplace_back("POUR_WORKERS", round % 2 == 0 ? "4" : "2");
    Started run = Start("hexpour", {"I"}, o);
    // Once the program has made its output (its handling of signals is in place by then; an
    // emulator's own start may end otherwise), anywhere in the run.
    const size_t aim = static_cast<size_t>(random() % written);
    const bool reached = WaitForSize(Path("I.DAT"), aim, 60);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    const size_t stored = std::filesystem::exists(Path("I.DAT")) ? std::filesystem::file_size(Path("I.DAT")) : 0;
    kill(run.pid, reached ? signals[static_cast<size_t>(round) % signals.size()] : SIGKILL);
    ASSERT_TRUE(reached) << "the records did not come";
    ASSERT_TRUE(EndsWithin(run, 10));
    const RunResult r = Finish(run);
    if (WineEndedTheRun(r)) {
      --round;
      continue;
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", aimed at " + std::to_string(aim) + " bytes");
    ExpectInterruptedPrefix(r, ReadFile("I.DAT"), full.records, std::max(stored, aim), false);
  }
}

// Only the program's own thread takes signals: every thread it starts blocks them from its start.
TEST_F(ThreadedPassRun, OnlyTheProgramsOwnThreadTakesSignals) {
  SKIP_UNDER_EMULATOR();
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer blocks and defers signals in every thread itself";
#endif
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  if (NoThreads()) GTEST_SKIP() << "one processor, and no other to be had: the programs take no threads";
  WriteFile("T.MEM", HexWords(kLarge));
  RunOptions o;
  o.environment.emplace_back("POUR_WORKERS", "3");
  // The reads held back, so that the threads are there to be looked at.
  o.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=100000:when=3+"};
  Started run = Start("hexpour", {"T"}, o);
  const pid_t program = TraceePid(run.pid, ProgramPath("hexpour"));
  ASSERT_GT(program, 0);
  const unsigned long long interrupts = (1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1)) | (1ull << (SIGTERM - 1)) |
                                        (1ull << (SIGHUP - 1));
  auto blockedOf = [](const std::string& mask) {
    return std::stoull(mask.substr(mask.find(' ') + 1), nullptr, 16);
  };
  // The program's thread holds every signal while it starts the workers (they inherit the
  // mask), so the masks are taken again until it has let them go, or for 5 s at most.
  std::vector<std::string> masks;
  bool mainHolds = true;
  for (int waited = 0; (masks.size() < 4 || mainHolds) && waited < 1000; ++waited) {
    masks.clear();
    mainHolds = true;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task", error)) {
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        masks.push_back(task.path().filename().string() + " " + line.substr(7));
        if (task.path().filename() == std::to_string(program)) mainHolds = (blockedOf(masks.back()) & interrupts) != 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(program, SIGTERM);
  ASSERT_TRUE(EndsWithin(run, 20));
  Finish(run);
  ASSERT_EQ(masks.size(), 4u) << "the program's thread and three workers";
  for (const std::string& mask : masks) {
    const std::string tid = mask.substr(0, mask.find(' '));
    const unsigned long long blocked = blockedOf(mask);
    if (tid == std::to_string(program)) {
      EXPECT_EQ(blocked & interrupts, 0u) << "the program's own thread blocks " << mask;
    } else {
      EXPECT_EQ(blocked & interrupts, interrupts) << "thread " << mask;
    }
  }
}

// Where the program has read its file to: the position of its descriptor of `path`, or -1.
long long ReadPosition(pid_t pid, const std::string& path) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator(process + "/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) != path) continue;
    std::ifstream info(process + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    long long position = -1;
    if (info >> key >> position && key == "pos:") return position;
  }
  return -1;
}

// The input shrinks or grows during the run: the program is stopped (SIGSTOP) once it has
// read a block, and the file is changed well ahead of where its reads have got to (its reads
// slowed down, so that it is still reading when stopped); whatever the reads then met, the
// file holds the records of the lines counted, a prefix of the lines the input had.
TEST_F(ThreadedPassRun, InputThatChangesDuringTheRun) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const std::string text = HexWords(kLarge);
  const std::string more = HexWords(kLarge / 4, 77);
  for (const bool grow : {false, true}) {
    SCOPED_TRACE(grow ? "growing" : "shrinking");
    WriteFile("C.MEM", text);
    std::filesystem::remove(Path("C.DAT"));
    RunOptions o;
    o.environment.emplace_back("POUR_WORKERS", "3");
    o.prefix = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=read", "-e", "inject=read:delay_exit=20000:when=2+"};
    Started run = Start("hexpour", {"C"}, o);
    const pid_t program = TraceePid(run.pid, ProgramPath("hexpour"));
    ASSERT_GT(program, 0);
    long long position = -1;
    for (int looks = 0; looks < 2000 && position < static_cast<long long>(kInputBlockSize); ++looks) {
      position = ReadPosition(program, Path("C.MEM"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(program, SIGSTOP);
    // Stopped now, with at most one read in flight: its bytes may still come.
    position = ReadPosition(program, Path("C.MEM"));
    const size_t cut = text.size() * 3 / 4 + 5;
    const bool ahead = position >= static_cast<long long>(kInputBlockSize) &&
                       position + static_cast<long long>(2 * (kInputBlockSize + kLineLook)) < static_cast<long long>(cut);
    if (ahead) {
      if (grow) {
        std::ofstream(Path("C.MEM"), std::ios::binary | std::ios::app) << more;
      } else {
        EXPECT_EQ(truncate(Path("C.MEM").c_str(), static_cast<off_t>(cut)), 0);
      }
    }
    kill(program, SIGCONT);
    ASSERT_TRUE(ahead) << "the program was stopped at " << position << ", not within the file's first part";
    ASSERT_TRUE(EndsWithin(run, 60));
    const RunResult r = Finish(run);
    const std::string records = ReadFile("C.DAT");
    // The reads went on to the file's end as it then was: its last line may be a part of one.
    const std::string now = grow ? text + more : text.substr(0, cut);
    std::vector<int32_t> expected;
    for (size_t at = 0; at < now.size(); at += 10) {
      expected.push_back(static_cast<int32_t>(std::stoul(now.substr(at, std::min<size_t>(8, now.size() - at)), nullptr, 16)));
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner("hexpour") + Summary(expected.size(), "C.DAT"));
    EXPECT_TRUE(Values(records) == expected) << records.size() / 4 << " records, not " << expected.size();
  }
}

// Once the end is known (a bad line, byte 26), no worker reads on: an "@" line over a large
// hole behind it is not read through, and the run makes at most one read a worker more than
// one thread does; where the end lies some blocks before the long line, the blocks read ahead
// of it (two slots a worker) are the most it reads.
TEST_F(ThreadedPassRun, NoReadingOnceTheEndIsKnown) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  const std::string words = HexWords(kLarge);
  constexpr uint64_t kHole = uint64_t{256} * kInputBlockSize;  // 64 MiB, none of it stored
  // The reads of NAME.MEM with POUR_WORKERS `workers`, as strace counts them, and the outcome.
  auto readsOfInput = [&](const std::string& name, const std::string& workers, RunResult& result) {
    RunOptions o;
    o.environment.emplace_back("POUR_WORKERS", workers);
    o.prefix = {"strace", "-f", "-qq", "-o", Path(".reads"), "-P", Path(name + ".MEM"), "-e", "trace=read"};
    std::filesystem::remove(Path(name + ".DAT"));
    result = Run("hexpour", {name}, o);
    std::istringstream trace(ReadFile(".reads"));
    size_t reads = 0;
    for (std::string line; std::getline(trace, line);) reads += line.find("read(") != std::string::npos;
    return reads;
  };
  const struct {
    const char* name;
    std::string before;  // then "@", the hole, a CR and more words
    bool nextToTheLine;  // the end lies just before the long line
  } cases[] = {
      {"BADNEXT", words + "XYZ\r\n", true},
      {"MARKNEXT", words + "\x1a" "12\r\n", true},
      {"BADBEFORE", words + "12 4\r\n" + words.substr(0, 3 * kInputBlockSize), false},
      {"MARKBEFORE", words + "\x1a" + words.substr(0, 3 * kInputBlockSize), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".MEM";
    WriteFile(file, c.before + "@");
    std::filesystem::resize_file(Path(file), c.before.size() + 1 + kHole);
    std::ofstream(Path(file), std::ios::binary | std::ios::app) << "\r\n" << words.substr(0, 1000);
    RunResult single;
    const size_t singleReads = readsOfInput(c.name, "1", single);
    EXPECT_EQ(single.status, c.name[0] == 'B' ? kStatusBadLine : 0) << single.out;
    EXPECT_LT(singleReads, kHole / kInputBlockSize) << "one thread read the hole";
    const std::string singleRecords = ReadFile(std::string(c.name) + ".DAT");
    for (const unsigned workers : {2u, 4u, 8u}) {
      RunResult threaded;
      const size_t reads = readsOfInput(c.name, std::to_string(workers), threaded);
      EXPECT_EQ(threaded.status, single.status) << workers << " workers";
      EXPECT_EQ(threaded.out, single.out) << workers << " workers";
      EXPECT_TRUE(ReadFile(std::string(c.name) + ".DAT") == singleRecords) << workers << " workers";
      EXPECT_LE(reads, singleReads + (c.nextToTheLine ? workers : 2 * workers - 1))
          << workers << " workers: " << reads << " reads, one thread " << singleReads;
    }
  }
}

// A control group of the test's own, made where the machine lets it (root, a cpu and a memory
// controller: cgroup v2 at /sys/fs/cgroup, or v1's hierarchies), removed when the test ends.
class TestGroup {
 public:
  TestGroup() {
    const std::string name = "/pour-test-" + std::to_string(getpid());
    if (geteuid() != 0) {
      why_ = "needs root, to make a control group";
    } else if (Contains("/sys/fs/cgroup/cgroup.controllers", "cpu") &&
               Contains("/sys/fs/cgroup/cgroup.controllers", "memory")) {
      Put("/sys/fs/cgroup/cgroup.subtree_control", "+cpu +memory");
      if (Make("/sys/fs/cgroup" + name)) cpu_ = memory_ = "/sys/fs/cgroup" + name;
      unified_ = true;
    } else if (std::filesystem::exists("/sys/fs/cgroup/cpu/cpu.cfs_quota_us") &&
               std::filesystem::exists("/sys/fs/cgroup/memory/memory.limit_in_bytes")) {
      if (Make("/sys/fs/cgroup/cpu" + name)) cpu_ = "/sys/fs/cgroup/cpu" + name;
      if (Make("/sys/fs/cgroup/memory" + name)) memory_ = "/sys/fs/cgroup/memory" + name;
    }
    if (why_.empty() && (cpu_.empty() || memory_.empty())) why_ = "no cgroup cpu and memory controllers to be had here";
  }
  ~TestGroup() {
    for (const std::string& folder : {cpu_, memory_}) {
      for (int tries = 0; !folder.empty() && tries < 50 && rmdir(folder.c_str()) != 0 && errno != ENOENT; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  const std::string& WhyNot() const { return why_; }

  // A quota of `cpus` processors' worth (0: none) and a memory limit (0: none); a limit under
  // what the group holds (the last run's file pages) waits for the kernel to write them back.
  bool Limit(unsigned cpus, uint64_t memory) {
    for (int tries = 0; tries < 50; ++tries) {
      if (TryLimit(cpus, memory)) return true;
      sync();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool TryLimit(unsigned cpus, uint64_t memory) {
    const std::string quota = cpus == 0 ? "" : std::to_string(cpus * 100000);
    if (unified_) {
      return Put(cpu_ + "/cpu.max", (cpus == 0 ? "max" : quota) + " 100000") &&
             Put(memory_ + "/memory.max", memory == 0 ? "max" : std::to_string(memory));
    }
    return Put(cpu_ + "/cpu.cfs_period_us", "100000") && Put(cpu_ + "/cpu.cfs_quota_us", cpus == 0 ? "-1" : quota) &&
           Put(memory_ + "/memory.limit_in_bytes", memory == 0 ? "-1" : std::to_string(memory));
  }

  // A prefix that runs the command in the group (the command alone: a tracer stays outside).
  std::vector<std::string> Inside() const {
    std::string join = "echo $$ > " + cpu_ + "/cgroup.procs";
    if (memory_ != cpu_) join += " && echo $$ > " + memory_ + "/cgroup.procs";
    return {"bash", "-c", join + " && exec \"$@\"", "bash"};
  }

 private:
  static bool Contains(const std::string& file, const std::string& word) {
    std::ifstream in(file);
    for (std::string w; in >> w;) {
      if (w == word) return true;
    }
    return false;
  }
  static bool Put(const std::string& file, const std::string& text) {
    std::ofstream out(file);
    out << text << std::flush;
    return static_cast<bool>(out);
  }
  static bool Make(const std::string& folder) { return mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST; }

  std::string cpu_, memory_, why_;
  bool unified_ = false;
};

// Under a real CPU quota the default is the quota's processors, rounded up, and one processor's
// worth is one thread whatever POUR_WORKERS says; under a memory limit that the workers' slots
// would reach, fewer workers or one thread, and the run completes as with one thread.
TEST_F(ThreadedPassRun, WorkersAsTheControlGroupAllows) {
  SKIP_UNDER_EMULATOR();
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime takes memory and threads of its own";
#endif
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  TestGroup group;
  if (!group.WhyNot().empty()) GTEST_SKIP() << group.WhyNot();
  WriteFile("Q.MEM", HexWords(kLarge));
  const Outcome single = Convert("hexpour", "Q", "1");
  // The processors the programs may run on in the group, with its quota of `cpus` (0: none),
  // and the threads the default and a count then give.
  const unsigned processors = ProgramProcessors();
  auto usableWith = [&](unsigned cpus) { return cpus == 0 ? processors : std::min(processors, cpus); };
  auto byDefault = [](unsigned usable) { return usable < 2 ? 0 : static_cast<int>(std::min(usable, kDefaultWorkerCap)); };
  auto counted = [](unsigned usable, int n) { return usable < 2 || n < 2 ? 0 : n; };
  auto in = [&](unsigned cpus, uint64_t memory, const char* workers) {
    EXPECT_TRUE(group.Limit(cpus, memory)) << "the group's limits cannot be set";
    RunOptions o;
    o.prefix = group.Inside();
    if (workers != nullptr) o.environment.emplace_back("POUR_WORKERS", workers);
    return o;
  };
  EXPECT_EQ(ThreadsStarted("Q", in(1, 0, nullptr)), 0);
  EXPECT_EQ(ThreadsStarted("Q", in(1, 0, "4")), 0);
  EXPECT_EQ(ThreadsStarted("Q", in(2, 0, nullptr)), byDefault(usableWith(2)));
  EXPECT_EQ(ThreadsStarted("Q", in(2, 0, "3")), counted(usableWith(2), 3));  // a count of its own
  EXPECT_EQ(ThreadsStarted("Q", in(0, 0, nullptr)), byDefault(usableWith(0)));
  // 4 MiB: one thread; 24 MiB: some workers, never 64 (which would take about 100 MiB).
  EXPECT_EQ(ThreadsStarted("Q", in(0, uint64_t{4} << 20, nullptr)), 0);
  const int some = ThreadsStarted("Q", in(0, uint64_t{24} << 20, "64"));
  EXPECT_LT(some, 16);
  for (const uint64_t mib : {uint64_t{4}, uint64_t{12}, uint64_t{24}}) {
    const Outcome limited = Convert("hexpour", "Q", "64", in(0, mib << 20, nullptr));
    EXPECT_EQ(limited.run.status, single.run.status) << mib << " MiB";
    EXPECT_EQ(limited.run.out, single.run.out) << mib << " MiB";
    EXPECT_TRUE(limited.records == single.records) << mib << " MiB";
  }
  group.Limit(0, 0);
}

}  // namespace
