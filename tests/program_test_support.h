#pragma once
// Runs the built programs as processes in a scratch directory of their own.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

struct RunOptions {
  bool hasStdin = true;    // false: standard input closed
  std::string stdinBytes;  // given through a file
  bool stdinPipe = false;  // a pipe the test holds open (Started::in)
  bool stdoutClosed = false;
  bool stderrClosed = false;
  bool stdoutNoReader = false;      // a pipe whose reading end is already closed
  std::string stdoutFile;           // standard output into this file instead of a pipe
  bool stdoutAppend = false;        // into stdoutFile as >> puts it: behind what it holds
  bool stdoutReadWrite = false;     // into stdoutFile as 1<> puts it: at its start, not emptied
  std::string stderrFile;           // standard error into this file (appended to)
  bool stderrToStdout = false;      // standard error as 2>&1 puts it
  bool alarmPending = false;        // started with SIGALRM blocked and one pending
  long fileSizeLimit = -1;          // bytes, as ulimit -f sets it
  long processLimit = -1;           // processes and threads of the user, as ulimit -u sets it
  bool asNobody = false;            // as root, run as nobody: root ignores permission bits
  unsigned nobodyId = 65534;        // the user and group asNobody runs as
  std::vector<std::string> prefix;  // a command in front, such as strace
  std::vector<std::pair<std::string, std::string>> environment;  // variables set for the program
};

struct RunResult {
  std::string out;  // all standard output, byte for byte
  int status = -1;  // exit status, or 128 + the signal that ended it
  bool signaled = false;
};

// A program started and not yet waited for.
struct Started {
  pid_t pid = -1;
  int out = -1;        // reading end of its standard output
  int in = -1;         // writing end of its standard input, with RunOptions::stdinPipe
  bool ended = false;  // already waited for (EndsWithin), with `status`
  int status = 0;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // `program` is "hexpour" or "numpour".
  RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});
  Started Start(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});
  // Reads standard output to its end and waits for the program.
  RunResult Finish(Started& started);
  // Whether wine itself, not the program, ended a run that the test interrupted: a Windows
  // program never ends by a signal of this host, and wine's teardown of a process with several
  // threads dies by one now and then on a loaded machine. Logged as a start made again, as long
  // as restarts remain; the test then makes the run again.
  bool WineEndedTheRun(const RunResult& result);

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;

  std::string dir_;
  // Put in front of every run's command, its own prefix included.
  std::vector<std::string> programPrefix_;

 private:
  int wineEnds_ = 0;
  // The process group of every program started, each its own: ended in TearDown, whatever the
  // test did with them, so that no run outlives its test.
  std::vector<pid_t> groups_;
  Started StartOnce(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);
  // Under wine, waits until `executable`'s image is mapped (false) or the run has ended (true,
  // its status kept in `started`).
  bool AwaitStart(Started& started, const std::string& executable);
};

// The program's executable: the one built beside the tests, or with POUR_EXE_DIR set,
// PROGRAM.exe (or PROGRAM) there, started through POUR_RUNNER (wine unless set; qemu-user for
// another machine's).
std::string ProgramPath(const std::string& program);
std::vector<std::string> ProgramCommand(const std::string& program);

// Whether the programs run through an emulator. Cases that need this host's own tools around the
// process (strace, pseudo-terminals, another user, POSIX signals) are skipped there.
bool UnderEmulator();

// Whether the programs under test are the Windows ones.
bool WindowsPrograms();

// A helper program of the Windows build's tests (tests/windows/), beside the Windows programs.
std::string WindowsTestTool(const std::string& name);

#define SKIP_UNDER_EMULATOR()                                                 \
  do {                                                                        \
    if (UnderEmulator()) GTEST_SKIP() << "needs the program to run natively"; \
  } while (0)
std::string Banner(const std::string& program);

// The summary of a conversion of `lines` data lines into `out`.
std::string Summary(uint64_t lines, const std::string& out);

// The bytes of 4-byte little-endian records.
std::string Records(const std::vector<int32_t>& values);

// Whether `tool` can be run from PATH.
bool HaveTool(const std::string& tool);

// Whether strace may trace here (a container may forbid ptrace); asked once.
bool CanTrace();

// The writing end of the FIFO `path`, by a blocking open that returns the moment a reader opens.
// Made before the program that reads the FIFO is started: the open is waiting in the kernel
// when the constructor returns, so that a reader that opens without waiting for a writer (wine
// does) finds one there rather than the end of the input.
class FifoWriter {
 public:
  explicit FifoWriter(const std::string& path);
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;
  ~FifoWriter();
  // The descriptor, once a reader has opened the FIFO (the caller's to close), or -1 after
  // `seconds`.
  int Opened(double seconds = 10);

 private:
  std::string path_;
  std::atomic<int> fd_{-1};
  std::atomic<pid_t> tid_{0};
  std::thread opener_;
};

// The process of `tracer` (strace, started by the test) that runs `executable`, once it has
// started it, or -1 after `seconds`.
pid_t TraceePid(pid_t tracer, const std::string& executable, double seconds = 10);

// Whether `pid` is blocked (in a read, a write, a wait) within `seconds`.
bool WaitUntilBlocked(pid_t pid, double seconds = 10);

// Whether `pid` has read `bytes` (of any of its files) within `seconds`.
bool WaitForRead(pid_t pid, size_t bytes, double seconds = 10);

// Whether a thread of `pid` is blocked in a write to the file at `path` within `seconds`.
bool WaitForBlockedWrite(pid_t pid, const std::string& path, double seconds = 10);

// Whether a thread of `pid` is blocked in a read of the file that this process has open as
// `descriptor` (a pipe's other end: the same pipe), within `seconds`. Wine reads a pipe in
// the program's own thread too.
bool WaitForBlockedRead(pid_t pid, int descriptor, double seconds = 60);

// Whether the pipe or FIFO read at `reader` holds at least `bytes` unread within `seconds`.
bool WaitForQueued(int reader, int bytes, double seconds = 10);

// Whether the file at `path` holds at least `size` bytes within `seconds`.
bool WaitForSize(const std::string& path, size_t size, double seconds = 10);

// Waits for `started` to end within `seconds`; false (and its process group killed: a command
// in front, such as strace, and the program it runs) if it does not.
bool EndsWithin(Started& started, double seconds);

// The processors a program started now may run on: those of this process's affinity mask (which
// a program started with `taskset` prefix narrows), lowered to the CPU quota of its control
// group, rounded up, as the programs count them.
unsigned UsableProcessors();

// The processors of this process's affinity mask, in order.
std::vector<int> AffinityProcessors();

// The first `count` processors the machine has online, as taskset takes them ("0,1"), where a
// process of this one's may be given them (taskset succeeds); "" where not.
std::string OnlineProcessors(unsigned count);

// The values of the 4-byte little-endian records in `bytes` (whole records only).
std::vector<int32_t> Values(const std::string& bytes);
