// Failed operations and the run-time failure report, on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "program_test_support.h"

namespace {

class Failure : public ProgramTest {};

std::string ManyLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i % 10) + "\r\n";
  return s;
}

std::vector<int32_t> ManyValues(int n) {
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(i % 10);
  return v;
}

// The file-size limit strikes in the middle of a record: the file is cut back to whole ones,
// those of the blocks written before included.
TEST_F(Failure, FullDiskWhileWritingRecords) {
  // The file-size limit is this host's; wine dies of SIGXFSZ.
  SKIP_UNDER_EMULATOR();
  WriteFile("BIG.MEM", ManyLines(200000));
  for (const long limit : {100002L, 600002L}) {  // in the first block of records, and in the second
    SCOPED_TRACE(limit);
    RunOptions o;
    o.fileSizeLimit = limit;
    const RunResult r = Run("hexpour", {"BIG"}, o);
    EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 101 at 0000:02C6.\r\n");
    EXPECT_EQ(r.status, 101);
    const std::string out = ReadFile("BIG.DAT");
    EXPECT_EQ(out.size(), static_cast<size_t>(limit - 2));
    EXPECT_TRUE(out == Records(ManyValues(static_cast<int>(limit - 2) / 4)));
  }
}

TEST_F(Failure, ReadOnlyOutputIsAccessDenied) {
  SKIP_UNDER_EMULATOR();
  WriteFile("R.DEC", "1\r\n");
  WriteFile("R.DAT", "precious");
  chmod(Path("R.DAT").c_str(), 0444);
  RunOptions o;
  o.asNobody = true;
  const RunResult r = Run("numpour", {"R"}, o);
  EXPECT_EQ(r.out, Banner("numpour") + "Runtime error 005 at 0000:0233.\r\n");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(ReadFile("R.DAT"), "precious");
}

TEST_F(Failure, OutputNameThatIsADirectoryIsAccessDenied) {
  WriteFile("Q.MEM", "1\r\n");
  std::filesystem::create_directory(Path("Q.DAT"));
  const RunResult r = Run("hexpour", {"Q"});
  EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 005 at 0000:0233.\r\n");
  EXPECT_EQ(r.status, 5);
}

TEST_F(Failure, OutputNameTooLongForTheFileSystemIsPathNotFound) {
  const std::string a(253, 'a');
  WriteFile(a + ".b", "1\r\n");  // 255 characters; the output name a.DAT has 257
  const RunResult r = Run("hexpour", {a + ".b"});
  EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 003 at 0000:0233.\r\n");
  EXPECT_EQ(r.status, 3);
}

TEST_F(Failure, ReportContinuesThePromptLine) {
  WriteFile("Q.MEM", "1\r\n");
  std::filesystem::create_directory(Path("Q.DAT"));
  RunOptions o;
  o.stdinBytes = "Q\r";
  const RunResult r = Run("hexpour", {}, o);
  EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: Runtime error 005 at 0000:0233.\r\n");
}

}  // namespace

namespace {

// Failures of the host injected with strace into one chosen system call.
class InjectedFailure : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    SKIP_UNDER_EMULATOR();
    if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  }

  // Among all calls of `syscall` in a run of `program NAME`, the ordinal of the `nth` one on
  // the file named `file` (for openat: the opening of that file itself).
  int Ordinal(const std::string& program, const std::string& name, const std::string& syscall, const std::string& file,
              int nth = 1, RunOptions o = {}) {
    o.prefix = {"strace", "-qq", "-o", Path(".trace"), "-e", "trace=openat,read,write,close,newfstatat"};
    Run(program, {name}, o);
    std::istringstream trace(ReadFile(".trace"));
    std::string line, fd = file == "stdout" ? "1" : "";
    int count = 0, onFile = 0;
    while (std::getline(trace, line)) {
      if (line.rfind("openat(", 0) == 0 && line.find("\"" + file + "\"") != std::string::npos) {
        if (syscall == "openat") return count + 1;
        fd = line.substr(line.rfind("= ") + 2);
      }
      if (line.rfind(syscall + "(", 0) != 0) continue;
      ++count;
      const bool onFd = line.rfind(syscall + "(" + fd + ",", 0) == 0 || line.rfind(syscall + "(" + fd + ")", 0) == 0;
      if (!fd.empty() && onFd && ++onFile == nth) return count;
    }
    ADD_FAILURE() << "no " << syscall << " on " << file;
    return 0;
  }

  RunResult RunInjected(const std::string& program, const std::string& name, const std::string& syscall,
                        const std::string& error, int ordinal, RunOptions o = {}) {
    o.prefix = {"strace", "-qq",
                "-o",     Path(".injected"),
                "-e",     "trace=" + syscall + ",write",
                "-e",     "inject=" + syscall + ":error=" + error + ":when=" + std::to_string(ordinal)};
    return Run(program, {name}, o);
  }

  // What the run of RunInjected wrote to standard output one character at a time, as its
  // trace shows it: the failure report, also where standard output cannot be read back.
  std::string ReportInTrace() {
    std::istringstream trace(ReadFile(".injected"));
    std::string line, report;
    while (std::getline(trace, line)) {
      // write(1, "R", 1)     = 1
      const size_t close = line.find("\", 1)");
      if (line.rfind("write(1, \"", 0) != 0 || close == std::string::npos || line.size() < 3 ||
          line.compare(line.size() - 3, 3, "= 1") != 0)
        continue;
      const std::string c = line.substr(10, close - 10);
      report += c == "\\r" ? "\r" : c == "\\n" ? "\n" : c;
    }
    return report;
  }
};

// Every check site of the programs' own, each met by one injected failure.
TEST_F(InjectedFailure, EachCheckSiteReportsItsFailure) {
  const std::string longName(200, 'L');  // its "Error opening" message fills the console buffer
  const struct {
    const char* what;
    std::string name, syscall, file;
    int nth;
    const char* error;
    bool charDevice;  // standard output on /dev/null
    std::string report;
    std::vector<int32_t> records;
  } cases[] = {
      {"input close", "C", "close", "C.MEM", 1, "EIO", false, "Runtime error 161 at 0000:0310.\r\n", {1, 2}},
      {"output close", "C", "close", "C.DAT", 1, "EIO", false, "Runtime error 160 at 0000:031E.\r\n", {1, 2}},
      {"output close, no space",
       "C",
       "close",
       "C.DAT",
       1,
       "ENOSPC",
       false,
       "Runtime error 101 at 0000:031E.\r\n",
       {1, 2}},
      // The input was opened with a check that it is no directory, then compared with standard output.
      {"same-file test", "C", "newfstatat", "C.MEM", 3, "EIO", false, "Runtime error 161 at 0000:0245.\r\n", {}},
      {"comparing standard output with the input",
       "C",
       "newfstatat",
       "stdout",
       2,  // the first tells the kind of standard output at the start
       "EIO",
       false,
       "Runtime error 161 at 0000:0224.\r\n",
       {}},
      {"comparing with standard output",
       "C",
       "newfstatat",
       "stdout",
       3,
       "EIO",
       false,
       "Runtime error 161 at 0000:0251.\r\n",
       {}},
      // The input, then standard output, was compared with the output before.
      {"telling the output's kind",
       "C",
       "newfstatat",
       "C.DAT",
       3,
       "EIO",
       false,
       "Runtime error 160 at 0000:0233.\r\n",
       {}},
      {"emptying the output", "C", "ftruncate", "", 1, "EIO", false, "Runtime error 160 at 0000:0233.\r\n", {}},
      {"console full", longName, "write", "stdout", 1, "EIO", false, "Runtime error 160 at 0000:0131.\r\n", {}},
      {"end of a message on a character device",
       "C",
       "write",
       "stdout",
       1,
       "EIO",
       true,
       "Runtime error 160 at 0000:0152.\r\n",
       {}},
      {"console at the end", "C", "write", "stdout", 1, "ENOSPC", false, "Runtime error 101 at 0000:0193.\r\n", {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("C.MEM", "1\r\n2\r\n");
    std::filesystem::remove(Path("C.DAT"));
    RunOptions o;
    if (c.charDevice) o.stdoutFile = "/dev/null";
    // ftruncate is met once, on an old output (a new one is empty already): its ordinal is 1.
    const int ordinal = c.file.empty() ? c.nth : Ordinal("hexpour", c.name, c.syscall, c.file, c.nth, o);
    std::filesystem::remove(Path("C.DAT"));
    if (c.syscall == "ftruncate") WriteFile("C.DAT", "old");
    const RunResult r = RunInjected("hexpour", c.name, c.syscall, c.error, ordinal, o);
    EXPECT_EQ(r.status, std::stoi(c.report.substr(14, 3)));
    EXPECT_EQ(ReportInTrace(), c.report);
    if (!c.charDevice) {
      // Nothing of what failed to go out is written, and the report starts where it stopped.
      EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), c.report.size())), c.report);
    }
    if (c.name == "C") {
      // An old output that could not be emptied is left as it was.
      EXPECT_EQ(ReadFile("C.DAT"), c.syscall == "ftruncate" ? std::string("old") : Records(c.records));
    }
  }
}

// Status 1 says the records before the bad line are in the file: a close that shows they could
// not be stored (a network file system whose server's disk is full) is reported instead.
TEST_F(InjectedFailure, BadLineOnAnOutputWhoseCloseFails) {
  WriteFile("B.MEM", "1\r\n2\r\nX\r\n");
  const int ordinal = Ordinal("hexpour", "B", "close", "B.DAT");
  const RunResult r = RunInjected("hexpour", "B", "close", "ENOSPC", ordinal);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 101 at 0000:031E.\r\n");
  EXPECT_EQ(ReadFile("B.DAT"), Records({1, 2}));
}

// A check of the output's kind that fails must not pass for "not a file to empty": the old
// file's bytes would stay behind the new records.
TEST_F(InjectedFailure, FailedKindCheckLeavesTheOldFileAsItWas) {
  WriteFile("C.MEM", "1\r\n2\r\n");
  const std::string old(100, 'o');
  WriteFile("C.DAT", old);
  const int ordinal = Ordinal("hexpour", "C", "newfstatat", "C.DAT", 3);
  WriteFile("C.DAT", old);
  const RunResult r = RunInjected("hexpour", "C", "newfstatat", "EIO", ordinal);
  EXPECT_EQ(r.status, 160);
  EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 160 at 0000:0233.\r\n");
  EXPECT_EQ(ReadFile("C.DAT"), old);
}

// A regular file given as standard input is read ahead and what lies behind the name given
// back; a failure of that step is reported as its own.
TEST_F(InjectedFailure, GivingBackThePromptsInput) {
  WriteFile("C.MEM", "1\r\n");
  RunOptions o;
  o.stdinBytes = "C\r\nwhat the next reader takes\r\n";
  o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=lseek", "-e", "inject=lseek:error=EIO:when=1"};
  const RunResult r = Run("hexpour", {}, o);
  EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: Runtime error 161 at 0000:0181.\r\n");
  EXPECT_EQ(r.status, 161);
  EXPECT_FALSE(Exists("C.DAT"));
}

TEST_F(InjectedFailure, ReadFaultOnTheInput) {
  WriteFile("BIG.MEM", ManyLines(300000));  // 900 kB: several reads of the input
  for (const int nth : {1, 3}) {
    const int ordinal = Ordinal("hexpour", "BIG", "read", "BIG.MEM", nth);
    const RunResult r = RunInjected("hexpour", "BIG", "read", "EIO", ordinal);
    EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 161 at 0000:0288.\r\n");
    EXPECT_EQ(r.status, 161);
    const std::string out = ReadFile("BIG.DAT");
    EXPECT_EQ(out.size() % 4, 0u);
    EXPECT_TRUE(out == Records(ManyValues(static_cast<int>(out.size() / 4))));
    if (nth == 1)
      EXPECT_EQ(out.size(), 0u);
    else
      EXPECT_GT(out.size(), 100000u);  // the lines of the first two reads
    EXPECT_LT(out.size(), 1200000u);
  }
}

TEST_F(InjectedFailure, WriteFaultOnTheOutput) {
  WriteFile("BIG.MEM", ManyLines(300000));  // 1.2 MB of records: several writes
  const int ordinal = Ordinal("hexpour", "BIG", "write", "BIG.DAT", 2);
  const RunResult r = RunInjected("hexpour", "BIG", "write", "EIO", ordinal);
  EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 160 at 0000:02C6.\r\n");
  EXPECT_EQ(r.status, 160);
  // The first block of records only, whole.
  const std::string out = ReadFile("BIG.DAT");
  EXPECT_EQ(out.size() % 4, 0u);
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), 1200000u);
  EXPECT_TRUE(out == Records(ManyValues(static_cast<int>(out.size() / 4))));
}

TEST_F(InjectedFailure, DeviceFaultsWhenOpening) {
  WriteFile("P.DEC", "1\r\n");
  // Creating the output on a write-protected disk.
  RunResult r = RunInjected("numpour", "P", "openat", "EROFS", Ordinal("numpour", "P", "openat", "P.DAT"));
  EXPECT_EQ(r.out, Banner("numpour") + "Runtime error 150 at 0000:0233.\r\n");
  EXPECT_EQ(r.status, 150);
  // Opening the input on a drive with no medium is reported like any other opening failure.
  r = RunInjected("numpour", "P", "openat", "ENOMEDIUM", Ordinal("numpour", "P", "openat", "P.DEC"));
  EXPECT_EQ(r.out, Banner("numpour") + "Error opening P.DEC\r\n");
  EXPECT_EQ(r.status, 2);
}

class StandardStreams : public ProgramTest {};

TEST_F(StandardStreams, FullDiskWhileTheSummaryIsWrittenToAFile) {
  // The file-size limit is this host's; wine dies of SIGXFSZ.
  SKIP_UNDER_EMULATOR();
  WriteFile("S.MEM", "1\r\n");
  RunOptions o;
  o.stdoutFile = Path("console.txt");
  o.fileSizeLimit = 60;  // the records fit, the console text does not
  const RunResult r = Run("hexpour", {"S"}, o);
  EXPECT_EQ(r.status, 101);
  const std::string expected = Banner("hexpour") + "1 lines read\r\n4 Bytes written to file S.DAT\r\n";
  EXPECT_EQ(ReadFile("console.txt"), expected.substr(0, 60));
  EXPECT_EQ(ReadFile("S.DAT"), Records({1}));
}

TEST_F(StandardStreams, OutputPipeWithNoReader) {
  WriteFile("S.MEM", "1\r\n");
  RunOptions o;
  o.stdoutNoReader = true;
  const RunResult r = Run("hexpour", {"S"}, o);
  EXPECT_EQ(r.status, 160);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(ReadFile("S.DAT"), Records({1}));
}

TEST_F(StandardStreams, OutputClosed) {
  WriteFile("S.MEM", "1\r\n");
  RunOptions o;
  o.stdoutClosed = true;
  EXPECT_EQ(Run("hexpour", {"S"}, o).status, 6);
}

// The program's own files never take the number of a closed standard stream, so the data file
// holds records only, and the console fails as a closed one does.
TEST_F(StandardStreams, ClosedStreamsKeepTheirNumbers) {
  SKIP_UNDER_EMULATOR();
  const struct {
    bool in, out, err;
    int status;
  } cases[] = {
      {false, true, true, 1},                             // standard input closed
      {true, false, true, 6},                             // standard output closed: EBADF at the end
      {false, false, true, 6}, {false, false, false, 6},  // all three
      {true, true, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("in ") + (c.in ? "open" : "closed") + ", out " + (c.out ? "open" : "closed") + ", err " +
                 (c.err ? "open" : "closed"));
    std::filesystem::remove(Path("BAD2.DAT"));  // each case makes its own
    WriteFile("BAD2.MEM", "0000001F\r\nZZ\r\n");
    RunOptions o;
    o.hasStdin = c.in;
    o.stdoutClosed = !c.out;
    o.stderrClosed = !c.err;
    const RunResult r = Run("hexpour", {"BAD2"}, o);
    EXPECT_EQ(r.status, c.status);
    if (c.out) {
      EXPECT_EQ(r.out, Banner("hexpour") + "Error at line 2\r\n");
    }
    EXPECT_EQ(ReadFile("BAD2.DAT"), Records({31}));
  }
}

// Where /dev/null cannot be opened (a bare container, no file left), a pipe keeps the numbers;
// where nothing can, the run ends before it opens a file.
TEST_F(StandardStreams, ClosedStreamsWithoutDevNull) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  // Among the openat calls of a run with standard input closed (a dynamic build opens its
  // libraries first), the ordinal of the one that opens /dev/null.
  const auto DevNullOpening = [&] {
    WriteFile("BAD2.MEM", "1\r\n");
    RunOptions o;
    o.hasStdin = false;
    o.prefix = {"strace", "-qq", "-o", Path(".trace"), "-e", "trace=openat"};
    Run("hexpour", {"BAD2"}, o);
    std::istringstream trace(ReadFile(".trace"));
    int ordinal = 0;
    for (std::string line; std::getline(trace, line);) {
      if (line.rfind("openat(", 0) != 0) continue;
      ++ordinal;
      if (line.find("\"/dev/null\"") != std::string::npos) return ordinal;
    }
    ADD_FAILURE() << "/dev/null is not opened";
    return 0;
  };
  const struct {
    const char* what;
    bool out;  // standard output open; standard input is closed in every case
    std::vector<std::string> trace;
    int status;
    std::string console;
  } cases[] = {
      {"a pipe keeps both numbers",
       false,
       {"-P", "/dev/null", "-e", "trace=openat", "-e", "inject=openat:error=ENFILE"},
       6,
       ""},
      {"a pipe keeps standard input's",
       true,
       {"-P", "/dev/null", "-e", "trace=openat", "-e", "inject=openat:error=ENFILE"},
       1,
       Banner("hexpour") + "Error at line 2\r\n"},
      {"nothing can keep them",
       true,
       {"-e", "trace=openat,pipe,pipe2", "-e", "inject=openat:error=ENFILE:when=" + std::to_string(DevNullOpening()),
        "-e", "inject=pipe,pipe2:error=EMFILE"},
       4,
       "Runtime error 004 at 0000:0108.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("BAD2.DAT"));
    WriteFile("BAD2.MEM", "0000001F\r\nZZ\r\n");
    RunOptions o;
    o.hasStdin = false;
    o.stdoutClosed = !c.out;
    o.prefix = {"strace", "-qq", "-o", "/dev/null"};
    o.prefix.insert(o.prefix.end(), c.trace.begin(), c.trace.end());
    const RunResult r = Run("hexpour", {"BAD2"}, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.console);
    if (c.status == 4) {
      EXPECT_FALSE(Exists("BAD2.DAT"));
    } else {
      EXPECT_EQ(ReadFile("BAD2.DAT"), Records({31}));  // the console's text is not among them
    }
  }
}

// A console that refuses a write is a failure like any other; only a short count is excused on
// a character device.
TEST_F(StandardStreams, ConsoleThatRefusesWrites) {
  SKIP_UNDER_EMULATOR();
  WriteFile("S.MEM", "1\r\n");
  RunOptions o;
  o.stdoutFile = "/dev/full";
  EXPECT_EQ(Run("hexpour", {"S"}, o).status, 101);  // ENOSPC at the banner's end
  EXPECT_FALSE(Exists("S.DAT"));
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  // A device fault of the terminal-like /dev/null at the banner's write.
  o.stdoutFile = "/dev/null";
  o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:error=EIO:when=1"};
  EXPECT_EQ(Run("hexpour", {"S"}, o).status, 160);
  EXPECT_FALSE(Exists("S.DAT"));
  // A character device that takes less than given is no failure.
  o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:retval=0:when=1"};
  EXPECT_EQ(Run("hexpour", {"S"}, o).status, 0);
  EXPECT_EQ(ReadFile("S.DAT"), Records({1}));
}

TEST_F(StandardStreams, InputClosedAtThePrompt) {
  // Wine reads a closed standard input as ERROR_INVALID_FUNCTION, Windows as an invalid handle.
  SKIP_UNDER_EMULATOR();
  RunOptions o;
  o.hasStdin = false;
  const RunResult r = Run("numpour", {}, o);
  EXPECT_EQ(r.out, Banner("numpour") + "DEC-Filename: Runtime error 006 at 0000:0174.\r\n");
  EXPECT_EQ(r.status, 6);
}

TEST_F(Failure, UnreadableInputForAnotherUser) {
  SKIP_UNDER_EMULATOR();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  WriteFile("U.MEM", "1\r\n");
  chmod(Path("U.MEM").c_str(), 0600);
  RunOptions o;
  o.asNobody = true;
  const RunResult r = Run("hexpour", {"U"}, o);
  EXPECT_EQ(r.out, Banner("hexpour") + "Error opening U.MEM\r\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(Exists("U.DAT"));
}

// `hexpour U >> U.MEM` with U.MEM writable only: standard output is the input, which cannot be
// opened. Nothing goes there; the refusal is the one a readable input gets, on standard error
// unless that is the input too.
TEST_F(Failure, UnreadableInputThatIsStandardOutputIsLeftAlone) {
  SKIP_UNDER_EMULATOR();
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
  const std::string input = "1\r\n2\r\n";
  const struct {
    const char* what;
    const char* given;
    const char* inName;
    bool append, readWrite, stderrToo;
  } cases[] = {
      {">>", "U", "U.MEM", true, false, false},
      {"1<>", "U", "U.MEM", false, true, false},
      {">> with 2>&1", "U", "U.MEM", true, false, true},
      {">>, the input named through a link", "L.MEM", "L.MEM", true, false, false},
  };
  ASSERT_EQ(symlink("U.MEM", Path("L.MEM").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("U.MEM", input);
    ASSERT_EQ(chmod(Path("U.MEM").c_str(), 0222), 0);
    std::filesystem::remove(Path("err"));
    RunOptions o;
    o.asNobody = true;
    o.stdoutFile = Path("U.MEM");
    o.stdoutAppend = c.append;
    o.stdoutReadWrite = c.readWrite;
    o.stderrToStdout = c.stderrToo;
    if (!c.stderrToo) o.stderrFile = Path("err");
    const RunResult r = Run("hexpour", {c.given}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile("U.MEM"), input);
    EXPECT_FALSE(Exists("U.DAT"));
    EXPECT_FALSE(Exists("L.DAT"));
    if (!c.stderrToo) {
      EXPECT_EQ(ReadFile("err"), std::string("Error: standard output is the input file ") + c.inName + "\r\n");
    }
  }
}

}  // namespace
