#include "program_test_support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "frame/value_record.h"

namespace {

// An unset variable and an empty one give the same result, so callers test only for empty.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// With POUR_EXE_DIR set, the .exe wins if it exists. Otherwise the name without suffix is returned
// unchecked, and a missing program shows up only when it is executed.
std::string ProgramPath(const std::string& program) {
  const std::string exeDir = Environment("POUR_EXE_DIR");
  if (!exeDir.empty()) {
    const std::string windows = exeDir + "/" + program + ".exe";
    return std::filesystem::exists(windows) ? windows : exeDir + "/" + program;
  }
  return program == "hexpour" ? HEXPOUR_PATH : NUMPOUR_PATH;
}

// The program's path must stay the last element: StartOnce replaces command.back() with its copy
// for asNobody.
std::vector<std::string> ProgramCommand(const std::string& program) {
  std::vector<std::string> command;
  if (UnderEmulator()) {
    const std::string runner = Environment("POUR_RUNNER");
    command.push_back(runner.empty() ? "wine" : runner);
  }
  command.push_back(ProgramPath(program));
  return command;
}

// POUR_EXE_DIR alone decides this; POUR_RUNNER only picks which emulator is used.
bool UnderEmulator() { return !Environment("POUR_EXE_DIR").empty(); }

bool WindowsPrograms() {
  const std::string path = ProgramPath("hexpour");
  // The length test comes first because size() - 4 would wrap around for a shorter path.
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".exe") == 0;
}

std::string WindowsTestTool(const std::string& name) {
  return Environment("POUR_EXE_DIR") + "/tests/" + name + ".exe";
}

std::string Banner(const std::string& program) {
  return std::string("\r\n") + (program == "hexpour" ? "Hexpour" : "Numpour") +
         " Converter 4 Bytes/Line LSB first\r\n\r\n";
}

// Each line makes one 4-byte record: 2 lines into Q.DAT give "2 lines read" and "8 Bytes written
// to file Q.DAT".
std::string Summary(uint64_t lines, const std::string& out) {
  return std::to_string(lines) + " lines read\r\n" + std::to_string(lines * 4) + " Bytes written to file " + out +
         "\r\n";
}

std::string Records(const std::vector<int32_t>& values) {
  std::string bytes(4 * values.size(), '\0');
  for (size_t i = 0; i < values.size(); ++i)
    StoreValueRecord(reinterpret_cast<unsigned char*>(&bytes[4 * i]), values[i]);
  return bytes;
}

std::vector<int32_t> Values(const std::string& bytes) {
  std::vector<int32_t> values;
  // A tail shorter than a record is dropped: 10 bytes give the records at 0 and 4. The sum i + 4
  // also keeps inputs under 4 bytes right, where size() - 4 would wrap.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    values.push_back(LoadValueRecord(reinterpret_cast<const unsigned char*>(bytes.data() + i)));
  return values;
}

// `command -v` is a shell builtin, hence the way through system(); it exits with 0 when the name
// is found.
bool HaveTool(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

bool CanTrace() {
  // Finding strace is not enough, so it is also tried on `true`, which shows whether tracing is
  // permitted.
  static const bool can = HaveTool("strace") && std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
  return can;
}

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(double seconds) {
  // The cast is needed because fractional seconds do not convert implicitly to the clock's integer
  // ticks. The clock is steady, so setting the system time cannot stretch or cut a wait.
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace

// The open runs in a thread because opening a FIFO for writing blocks until a reader comes, and
// the test still has to start that reader.
FifoWriter::FifoWriter(const std::string& path) : path_(path) {
  opener_ = std::thread([this] {
    tid_ = gettid();
    // Close-on-exec keeps the writing end out of programs started later; one that inherited it
    // would count as a writer of its own input and never see the end.
    fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  });
  // Not before the open waits in the kernel, where it already counts as the FIFO's writer.
  const auto deadline = Deadline(10);
  do {
    // Zero until the thread has run far enough to publish its id.
    if (tid_ != 0) {
      std::ifstream call("/proc/self/task/" + std::to_string(tid_) + "/syscall");
      long number = -1;
      // A thread that is not blocked has the word "running" here, so the extraction fails and the
      // loop looks again.
      if (call >> number && (number == SYS_openat || number == SYS_open)) return;
    }
    Pause();
  } while (fd_ < 0 && Clock::now() < deadline);
}

FifoWriter::~FifoWriter() {
  // Opened has already joined the thread and handed the descriptor over, so nothing is left to
  // release.
  if (!opener_.joinable()) return;
  // No reader came: be one, so that the open returns.
  const int unblock = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  opener_.join();
  if (fd_ >= 0) close(fd_);
  if (unblock >= 0) close(unblock);
}

// Hands the descriptor out once. A second call finds fd_ at -1 again, waits out its time and
// returns -1.
int FifoWriter::Opened(double seconds) {
  const auto deadline = Deadline(seconds);
  while (fd_ < 0 && Clock::now() < deadline) Pause();
  if (fd_ < 0 || !opener_.joinable()) return -1;
  // Setting fd_ is the thread's last step, so this join does not wait for long.
  opener_.join();
  const int fd = fd_;
  fd_ = -1;  // the caller's now
  return fd;
}

pid_t TraceePid(pid_t tracer, const std::string& executable, double seconds) {
  const auto deadline = Deadline(seconds);
  // The exe link in /proc holds a resolved path, so symlinks and dots in `executable` must be
  // resolved before the comparison.
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(executable);
  do {
    // strace starts short-lived children of its own to probe the kernel first.
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    for (pid_t child; children >> child;) {
      std::error_code error;
      // A child that has already gone sets `error` and gives an empty path, which does not match.
      // Before its exec a child still shows the tracer's executable and is passed over too.
      if (std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == wanted) return child;
    }
    Pause();
  } while (Clock::now() < deadline);
  return -1;
}

// Looks at the main thread's state only, and one sighting of any interruptible sleep is enough.
// Pair it with a check of progress, such as WaitForSize, to know which wait was reached.
bool WaitUntilBlocked(pid_t pid, double seconds) {
  const auto deadline = Deadline(seconds);
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    stat >> pidField >> name >> state;
    if (state == "S") return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

// rchar adds up everything the process has read since it began, including what was read while it
// was being loaded, so `bytes` has to be large enough to stand out from that.
bool WaitForRead(pid_t pid, size_t bytes, double seconds) {
  const auto deadline = Deadline(seconds);
  do {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    size_t value = 0;
    while (io >> key >> value)
      if (key == "rchar:" && value >= bytes) return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

namespace {

// Whether a thread of `pid` is blocked in the call `number` on the file at `path` within
// `seconds`.
bool WaitForBlockedCall(pid_t pid, long number, const std::string& path, double seconds) {
  const auto deadline = Deadline(seconds);
  const std::string process = "/proc/" + std::to_string(pid);
  do {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
      // The call a blocked thread is in, and its first argument: "NUMBER 0xFD ...".
      std::ifstream call(task.path() / "syscall");
      std::string fd;
      long made = -1;
      if (!(call >> made >> fd) || made != number) continue;
      std::ifstream state(task.path() / "stat");
      std::string line;
      std::getline(state, line);
      const size_t end = line.rfind(')');
      if (end == std::string::npos || line.compare(end, 3, ") S") != 0) continue;
      const auto target =
          std::filesystem::read_symlink(process + "/fd/" + std::to_string(std::stol(fd, nullptr, 16)), error);
      if (!error && target == path) return true;
    }
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

}  // namespace

bool WaitForBlockedWrite(pid_t pid, const std::string& path, double seconds) {
  return WaitForBlockedCall(pid, SYS_write, path, seconds);
}

bool WaitForBlockedRead(pid_t pid, int descriptor, double seconds) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
  return !error && WaitForBlockedCall(pid, SYS_read, target.string(), seconds);
}

bool WaitForQueued(int reader, int bytes, double seconds) {
  const auto deadline = Deadline(seconds);
  do {
    int queued = 0;
    // FIONREAD counts without consuming, so the bytes are still there for Finish. A descriptor
    // that cannot be asked ends the wait at once.
    if (ioctl(reader, FIONREAD, &queued) != 0) return false;
    if (queued >= bytes) return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

bool WaitForSize(const std::string& path, size_t size, double seconds) {
  const auto deadline = Deadline(seconds);
  do {
    struct stat st;
    // A file that does not exist yet is simply waited for; a size of 0 is met as soon as it
    // exists.
    if (stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= size) return true;
    Pause();
  } while (Clock::now() < deadline);
  return false;
}

bool EndsWithin(Started& started, double seconds) {
  if (started.ended) return true;
  const auto deadline = Deadline(seconds);
  do {
    int status;
    const pid_t done = waitpid(started.pid, &status, WNOHANG);
    if (done == started.pid) {
      // Finish waits again: keep the status for it.
      started.ended = true;
      started.status = status;
      kill(-started.pid, SIGKILL);  // what it left running in its group (a tracer's tracee)
      return true;
    }
    Pause();
  } while (Clock::now() < deadline);
  kill(-started.pid, SIGKILL);
  return false;
}

std::vector<int> AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (unsigned i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) processors.push_back(static_cast<int>(i));
  return processors;
}

std::string OnlineProcessors(unsigned count) {
  std::ifstream online("/sys/devices/system/cpu/online");
  std::string list, chosen;
  std::getline(online, list);
  std::istringstream ranges(list);
  unsigned found = 0;
  for (std::string range; found < count && std::getline(ranges, range, ',');) {
    const size_t dash = range.find('-');
    const int from = std::stoi(range), to = dash == std::string::npos ? from : std::stoi(range.substr(dash + 1));
    for (int cpu = from; cpu <= to && found < count; ++cpu, ++found) {
      if (!chosen.empty()) chosen += ',';
      chosen += std::to_string(cpu);
    }
  }
  if (found < count || !HaveTool("taskset") ||
      std::system(("taskset -c " + chosen + " true > /dev/null 2>&1").c_str()) != 0) {
    return "";
  }
  return chosen;
}

namespace {

// The CPU quota of this process's control group in processors, rounded up; 0 where none is set.
// cgroup v2 (cpu.max, "max" for none) and v1 (cpu.cfs_quota_us over cpu.cfs_period_us, -1 for
// none), in the group /proc/self/cgroup names under the usual mount, or at the mount's root, as
// inside a container.
unsigned QuotaProcessors() {
  std::ifstream groups("/proc/self/cgroup");
  unsigned quota = 0;
  auto take = [&quota](double q, double period) {
    if (q <= 0 || period <= 0) return;
    const auto n = static_cast<unsigned>((q + period - 1) / period);
    if (quota == 0 || n < quota) quota = n;
  };
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    for (const std::string& dir : {path, std::string("/")}) {
      if (controllers.empty()) {
        std::ifstream max("/sys/fs/cgroup" + dir + "/cpu.max");
        std::string q;
        double period = 0;
        if (max >> q >> period && q != "max") take(std::stod(q), period);
      } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
        for (const std::string mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
          std::ifstream q(mount + dir + "/cpu.cfs_quota_us"), p(mount + dir + "/cpu.cfs_period_us");
          double quotaUs = 0, periodUs = 0;
          if (q >> quotaUs && p >> periodUs) take(quotaUs, periodUs);
        }
      }
    }
  }
  return quota;
}

}  // namespace

unsigned UsableProcessors() {
  const auto usable = static_cast<unsigned>(AffinityProcessors().size());
  const unsigned quota = QuotaProcessors();
  return quota != 0 && quota < usable ? quota : usable;
}

namespace {

// Wine, on a loaded machine, now and then fails to start a program: status 1 and nothing
// written, before the program's first step (a four-line program does the same). Such a start
// is made again, this many times at most, under wine only, and each is logged where the test
// script counts them (POUR_RESTART_LOG).
constexpr int kWineRestarts = 5;

// True only for .exe programs run by the default runner. Naming any runner in POUR_RUNNER, even
// wine, turns the restarts off.
bool UnderWine() { return UnderEmulator() && WindowsPrograms() && Environment("POUR_RUNNER").empty(); }

void LogRestart(const std::string& how) {
  const std::string log = Environment("POUR_RESTART_LOG");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the name becomes "?".
  const std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "?";
  if (!log.empty()) std::ofstream(log, std::ios::app) << name << ": " << how << "\n";
  std::fprintf(stderr, "%s: %s: made again\n", name.c_str(), how.c_str());
}

// A missing file gives -1, which keeps it apart from an empty one with 0.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A status of its own: 1, not by a signal.
bool EndedWithOne(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 1; }

}  // namespace

void ProgramTest::SetUp() {
  const std::string tmp = Environment("TMPDIR");
  std::string pattern = (tmp.empty() ? "/tmp" : tmp) + "/pour-test-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real directory name afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  chmod(dir_.c_str(), 0777);  // the runs as nobody work in it too
}

void ProgramTest::TearDown() {
  // A run that a failed assertion left behind, and whatever it started. Only a group whose
  // leader is still this process's child to wait for: a reaped one's number may be anyone's.
  for (const pid_t group : groups_) {
    int status;
    const pid_t done = waitpid(group, &status, WNOHANG);
    if (done < 0) continue;
    kill(-group, SIGKILL);
    if (done == 0) waitpid(group, &status, 0);
  }
  std::filesystem::remove_all(dir_);
}

void ProgramTest::WriteFile(const std::string& name, const std::string& bytes) const {
  // The temporary stream is flushed and closed at the end of the statement, so a program started
  // next finds all the bytes.
  std::ofstream(Path(name), std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string; Exists tells the two apart.
std::string ProgramTest::ReadFile(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ProgramTest::Exists(const std::string& name) const {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(Path(name).c_str(), &st) == 0;
}

RunResult ProgramTest::Run(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& options) {
  for (int restarts = 0;; ++restarts) {
    // Taken before the start, since an appended file may hold bytes from earlier runs.
    const off_t stdoutBefore = options.stdoutFile.empty() ? -1 : SizeOf(options.stdoutFile);
    Started started = Start(program, args, options);
    RunResult r = Finish(started);
    // An appended file of 12 bytes must still have 12. A truncated one goes from 12 to 0, so for
    // that mode an empty file counts as nothing written too.
    const bool nothingWritten =
        r.out.empty() && (options.stdoutFile.empty() || SizeOf(options.stdoutFile) == stdoutBefore ||
                          (!options.stdoutAppend && !options.stdoutReadWrite && SizeOf(options.stdoutFile) == 0));
    // With the restarts used up the last result is returned as it is, failure included: at most 6
    // runs, counted 0 to 5.
    if (!UnderWine() || restarts == kWineRestarts || r.signaled || r.status != 1 || !nothingWritten) return r;
    LogRestart("wine did not start the program (status 1, nothing written)");
  }
}

// Its count is kept in the fixture, apart from the counts in Run and Start, and lasts for the
// whole test.
bool ProgramTest::WineEndedTheRun(const RunResult& result) {
  if (!UnderWine() || !result.signaled || wineEnds_ == kWineRestarts) return false;
  ++wineEnds_;
  // Finish stored 128 + the signal, so a status of 139 is logged as signal 11.
  LogRestart("wine's teardown of an interrupted run died by signal " + std::to_string(result.status - 128));
  return true;
}

Started ProgramTest::Start(const std::string& program, const std::vector<std::string>& args,
                           const RunOptions& options) {
  for (int restarts = 0;; ++restarts) {
    Started started = StartOnce(program, args, options);
    // A test that goes on from here cannot make the run again: the start is made sure of here,
    // where wine runs the program itself from the build (no command in front, no copy). The
    // program has started once wine has mapped its image; a run that ended before that with
    // status 1 and nothing written never did (wine's failed starts end there).
    if (!UnderWine() || !options.prefix.empty() || options.asNobody || started.pid <= 0 || restarts == kWineRestarts)
      return started;
    // The status is valid only when AwaitStart returns true, so the order of the two tests
    // matters. False means the program is running, or the wait timed out, and the caller gets it
    // as it is.
    if (!AwaitStart(started, ProgramPath(program)) || !EndedWithOne(started.status)) return started;
    // Bytes written before the exit stay queued in the pipe, and any of them prove that the
    // program ran.
    int queued = 0;
    if (started.out >= 0 && ioctl(started.out, FIONREAD, &queued) == 0 && queued != 0) return started;
    if (!options.stdoutFile.empty() && SizeOf(options.stdoutFile) > 0) return started;
    // AwaitStart has already collected this process, so only its pipe ends remain to be released
    // before the next try.
    if (started.out >= 0) close(started.out);
    if (started.in >= 0) close(started.in);
    LogRestart("wine did not start the program (status 1 before its image was mapped)");
  }
}

bool ProgramTest::AwaitStart(Started& started, const std::string& executable) {
  // The maps file lists resolved paths, so the text searched for must be resolved as well.
  const std::string image = std::filesystem::weakly_canonical(executable).string();
  const auto deadline = Deadline(120);
  do {
    int status;
    if (waitpid(started.pid, &status, WNOHANG) == started.pid) {
      started.ended = true;
      started.status = status;
      return true;
    }
    std::ifstream maps("/proc/" + std::to_string(started.pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
      if (line.find(image) != std::string::npos) return false;
    Pause();
  } while (Clock::now() < deadline);
  // Running out of time looks like a successful start: the process is left alive and `started`
  // unchanged.
  return false;
}

Started ProgramTest::StartOnce(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options) {
  std::vector<std::string> command = ProgramCommand(program);
  if (options.asNobody) {
    // The build tree may not be open to other users.
    const std::string copy = Path("." + program + "-bin");
    std::filesystem::copy_file(command.back(), copy, std::filesystem::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0755);
    command.back() = copy;
  }
  std::vector<std::string> argv = programPrefix_;
  argv.insert(argv.end(), options.prefix.begin(), options.prefix.end());
  argv.insert(argv.end(), command.begin(), command.end());
  argv.insert(argv.end(), args.begin(), args.end());

  const std::string stdinPath = Path(".stdin");
  if (options.hasStdin && !options.stdinPipe) WriteFile(".stdin", options.stdinBytes);
  int out[2], in[2] = {-1, -1};
  if (pipe(out) != 0 || (options.stdinPipe && pipe(in) != 0)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  if (options.stdoutNoReader) {
    close(out[0]);
    out[0] = -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // A group of its own, which a timeout ends whole (strace and the program it runs); and
    // ended with the tests, should they be killed.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    if (options.stdinPipe) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
    } else if (options.hasStdin) {
      const int fd = open(stdinPath.c_str(), O_RDONLY);
      dup2(fd, 0);
      close(fd);
    } else {
      close(0);
    }
    if (options.stdoutClosed) {
      close(1);
    } else if (!options.stdoutFile.empty()) {
      const int mode = options.stdoutReadWrite ? O_RDWR : O_WRONLY | (options.stdoutAppend ? O_APPEND : O_TRUNC);
      const int fd = open(options.stdoutFile.c_str(), mode | O_CREAT, 0666);
      dup2(fd, 1);
      close(fd);
    } else {
      dup2(out[1], 1);
    }
    if (out[0] >= 0) close(out[0]);
    close(out[1]);
    if (options.stderrClosed) close(2);
    if (!options.stderrFile.empty()) {
      const int fd = open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
      dup2(fd, 2);
      close(fd);
    }
    if (options.stderrToStdout) dup2(1, 2);
    if (options.alarmPending) {
      sigset_t alarm;
      sigemptyset(&alarm);
      sigaddset(&alarm, SIGALRM);
      sigprocmask(SIG_BLOCK, &alarm, nullptr);
      raise(SIGALRM);  // blocked, so it stays pending across exec
    }
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.processLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.processLimit), static_cast<rlim_t>(options.processLimit)};
      setrlimit(RLIMIT_NPROC, &limit);
    }
    // Only root ignores permission bits, and only root may become another user.
    if (options.asNobody && geteuid() == 0 && (setgid(options.nobodyId) != 0 || setuid(options.nobodyId) != 0))
      _exit(126);
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    // The programs must not depend on what the test runner ignores.
    signal(SIGPIPE, SIG_DFL);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  close(out[1]);
  if (options.stdinPipe) close(in[0]);
  if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
  if (pid > 0) {
    setpgid(pid, pid);  // as the child does: whichever comes first
    groups_.push_back(pid);
  }
  return {pid, out[0], in[1]};
}

RunResult ProgramTest::Finish(Started& started) {
  RunResult result;
  char buffer[65536];
  while (started.out >= 0) {
    const ssize_t n = read(started.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer, static_cast<size_t>(n));
  }
  if (started.out >= 0) close(started.out);
  if (started.in >= 0) close(started.in);
  started.out = started.in = -1;
  int status = started.status;
  if (started.pid <= 0) {
    ADD_FAILURE() << "the program was not started";
    return result;
  }
  while (!started.ended && waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  started.ended = true;
  kill(-started.pid, SIGKILL);  // what it left running in its group (a tracer's tracee)
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = WEXITSTATUS(status);
  }
  return result;
}
