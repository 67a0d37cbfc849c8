// Ctrl-C and the other ends by signal, delivered to the running programs.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "converter/conversion.h"
#include "frame/records.h"
#include "program_test_support.h"
#include "pty_session.h"

namespace {

class Interrupt : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    signal(SIGPIPE, SIG_IGN);  // the writer below outlives its reader
  }
};

std::string HexLine(uint32_t i) {
  char b[16];
  snprintf(b, sizeof b, "%08X\r\n", i * 2654435761u);
  return b;
}

std::vector<int32_t> HexValues(uint32_t count) {
  std::vector<int32_t> values;
  for (uint32_t i = 0; i < count; ++i) values.push_back(static_cast<int32_t>(i * 2654435761u));
  return values;
}

// The input is a pipe fed while the signal comes, so the run cannot have finished before it.
TEST_F(Interrupt, SignalInTheMiddleOfAConversionKeepsWholeRecords) {
  // Under wine only SIGINT stands for a console event (Ctrl-C).
  const std::vector<int> signals =
      WindowsPrograms() ? std::vector<int>{SIGINT} : std::vector<int>{SIGINT, SIGTERM, SIGQUIT, SIGHUP};
  for (const int sig : signals) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    const std::string fifo = Path("F.MEM");
    unlink(fifo.c_str());
    std::filesystem::remove(Path("F.DAT"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    FifoWriter feeder(fifo);
    Started run = Start("hexpour", {"F"});
    const int feed = feeder.Opened();
    ASSERT_GE(feed, 0) << "the program did not open its input";
    std::atomic<size_t> fed{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      std::string block;
      for (uint32_t i = 0; !stop;) {
        block.clear();
        for (int j = 0; j < 1000; ++j) block += HexLine(i++);
        if (write(feed, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        fed += block.size();
      }
    });
    for (int waited = 0; fed < (size_t{4} << 20); ++waited) {
      ASSERT_LT(waited, 10000) << "the program does not read its input";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t fedBeforeSignal = fed;
    kill(run.pid, sig);
    const RunResult r = Finish(run);
    const size_t pipeSize = static_cast<size_t>(fcntl(feed, F_GETPIPE_SZ));
    stop = true;
    writer.join();
    close(feed);

    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(r.out, Banner("hexpour"));  // no summary, no message, no report
    const std::string out = ReadFile("F.DAT");
    ASSERT_EQ(out.size() % 4, 0u);
    // Everything fed before the signal was converted, but what the pipe and the program's
    // input block may still have held.
    const size_t held = pipeSize + kInputBlockSize + 300;
    EXPECT_GE(out.size() / 4, (fedBeforeSignal - held) / 10);
    EXPECT_TRUE(Values(out) == HexValues(static_cast<uint32_t>(out.size() / 4)))
        << "the records are not the first " << out.size() / 4 << " lines";
  }
}

// An input fed a line at a time, as a slow generator does: the signal comes while the program
// waits between lines, once it has handed records over (so it is running, past the emulator's
// own start), and the end comes at once on every host.
TEST_F(Interrupt, SignalWhileATrickleIsFedEndsAtOnce) {
  const std::string fifo = Path("T.MEM");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  FifoWriter feeder(fifo);
  Started run = Start("hexpour", {"T"});
  const int feed = feeder.Opened();
  ASSERT_GE(feed, 0) << "the program did not open its input";
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t i = 0; !stop && i < 2000; ++i) {
      const std::string line = HexLine(i);
      if (write(feed, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const bool converting = WaitForSize(Path("T.DAT"), 40);
  kill(run.pid, SIGINT);
  const auto start = std::chrono::steady_clock::now();
  const bool ended = EndsWithin(run, 10);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  writer.join();
  close(feed);
  ASSERT_TRUE(converting) << "no records came";
  ASSERT_TRUE(ended);
  const RunResult r = Finish(run);
  EXPECT_LT(took, 3.0) << "the end waited";
  EXPECT_EQ(r.status, 255);
  const std::string out = ReadFile("T.DAT");
  EXPECT_EQ(out.size() % 4, 0u);
  EXPECT_TRUE(Values(out) == HexValues(static_cast<uint32_t>(out.size() / 4)));
}

TEST_F(Interrupt, SignalAtThePromptCreatesNothing) {
  RunOptions o;
  o.stdinPipe = true;
  Started run = Start("numpour", {}, o);
  // At the prompt: reading the name from the pipe (also under wine, which takes its time to
  // start the program).
  ASSERT_TRUE(WaitForBlockedRead(run.pid, run.in)) << "the program does not read the name";
  kill(run.pid, SIGINT);
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Banner("numpour") + "DEC-Filename: ");  // what waited in the buffer
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(Interrupt, CtrlCAndCtrlBackslashOnATerminal) {
  SKIP_UNDER_EMULATOR();
  for (const std::string key : {"\x03", "\x1c"}) {
    PtySession t({ProgramPath("hexpour")}, dir_);
    ASSERT_TRUE(t.WaitFor("MEM-Filename: ")) << t.Screen();
    t.Type(key);
    EXPECT_EQ(t.Wait(), 255);  // not a death by signal, so no core dump either
    const std::string after = t.Screen().substr(t.Screen().find("MEM-Filename: ") + 14);
    EXPECT_EQ(after.find("Error"), std::string::npos) << after;
    EXPECT_EQ(after.find("lines"), std::string::npos) << after;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(Interrupt, IgnoredInterruptStaysIgnored) {
  SKIP_UNDER_EMULATOR();
  // As for a background job: Ctrl-C is not this run's to take.
  const std::string fifo = Path("G.MEM");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  RunOptions o;
  o.prefix = {"sh", "-c", "trap '' INT; exec \"$0\" \"$@\""};
  FifoWriter feeder(fifo);
  Started run = Start("hexpour", {"G"}, o);
  const int feed = feeder.Opened();
  ASSERT_GE(feed, 0);
  ASSERT_TRUE(WaitUntilBlocked(run.pid));
  kill(run.pid, SIGINT);
  ASSERT_EQ(write(feed, "1\r\n", 3), 3);
  close(feed);
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Banner("hexpour") + "1 lines read\r\n4 Bytes written to file G.DAT\r\n");
}

// The output is a FIFO whose reader opened it and reads nothing: the record write blocks, and
// the interruption still ends the run at once, with what the pipe took kept.
TEST_F(Interrupt, SignalWhileARecordWriteIsBlocked) {
  SKIP_UNDER_EMULATOR();
  std::string input;
  for (uint32_t i = 0; i < 100000; ++i) input += HexLine(i);
  WriteFile("W.MEM", input);
  for (const int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    const std::string fifo = Path("W.DAT");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int pipeSize = fcntl(reader, F_GETPIPE_SZ);
    Started run = Start("hexpour", {"W"});
    ASSERT_TRUE(WaitForQueued(reader, pipeSize)) << "the program does not fill the pipe";
    ASSERT_TRUE(WaitUntilBlocked(run.pid));
    kill(run.pid, sig);
    // The reader drains the pipe at once, while the end is under way: whatever the end then
    // writes lands behind what the blocked write took.
    std::string taken;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (ssize_t n; std::chrono::steady_clock::now() < deadline;) {
      n = read(reader, buffer, sizeof buffer);
      if (n == 0) break;  // the program has ended
      if (n > 0) taken.append(buffer, static_cast<size_t>(n));
      if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(reader);
    ASSERT_TRUE(EndsWithin(run, 2)) << "the interruption waited on the blocked write";
    const RunResult r = Finish(run);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Banner("hexpour"));
    EXPECT_EQ(taken.size() % 4, 0u);
    const std::vector<int32_t> expected = HexValues(100000);
    EXPECT_GE(taken.size(), static_cast<size_t>(pipeSize));
    EXPECT_TRUE(taken == Records(expected).substr(0, taken.size())) << "the pipe holds other bytes than the records";
  }
}

// Windows's console handler runs beside the main flow. Ctrl-C while a block of records is
// handed over to a FIFO: the end is claimed, so that the main flow, once its write is let go,
// stops there rather than hand over the next blocks beside the end. The end itself is held up
// on a standard output nobody reads until the time limit, and the FIFO is drained only once it
// is (past the claim): it gets the one block in flight, once and whole, and nothing after it.
TEST_F(Interrupt, CtrlCWhileABlockIsHandedOverKeepsItOnceAndWhole) {
  if (!WindowsPrograms()) GTEST_SKIP() << "only Windows's console handler runs beside the main flow";
  constexpr uint32_t kLines = 3 * kRecordBlockSize / 4;
  std::string input;
  for (uint32_t i = 0; i < kLines; ++i) input += HexLine(i);
  WriteFile("B.MEM", input);
  const std::string records = Path("B.DAT"), console = Path("out");
  ASSERT_EQ(mkfifo(records.c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(console.c_str(), 0666), 0);
  const int reader = open(records.c_str(), O_RDONLY | O_NONBLOCK);
  const int consoleReader = open(console.c_str(), O_RDONLY | O_NONBLOCK);
  const int filler = open(console.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GE(consoleReader, 0);
  ASSERT_GE(filler, 0);
  while (write(filler, "FILL", 4) == 4) {
  }
  close(filler);
  RunOptions o;
  o.stdoutFile = console;
  Started run = Start("hexpour", {"B"}, o);
  // The FIFO full: the block's hand-over has begun and cannot end.
  const bool handingOver = WaitForQueued(reader, fcntl(reader, F_GETPIPE_SZ));
  if (handingOver) kill(run.pid, SIGINT);
  const bool ending = handingOver && WaitForBlockedWrite(run.pid, console);
  std::string taken;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (ssize_t n; ending && std::chrono::steady_clock::now() < deadline;) {
    n = read(reader, buffer, sizeof buffer);
    if (n == 0) break;  // the program has ended
    if (n > 0) taken.append(buffer, static_cast<size_t>(n));
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool ended = EndsWithin(run, 5);
  const RunResult r = Finish(run);
  close(reader);
  close(consoleReader);
  ASSERT_TRUE(handingOver) << "the program does not fill the FIFO";
  ASSERT_TRUE(ending) << "the interrupted end did not write the console's text";
  ASSERT_TRUE(ended);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(taken.size() % 4, 0u);
  EXPECT_LE(taken.size(), kRecordBlockSize) << "blocks were handed over after the interruption";
  EXPECT_TRUE(taken == Records(HexValues(kLines)).substr(0, taken.size())) << "the FIFO holds other bytes than the records";
}

// Records waiting in the program's block, then one skipped line so long (a hole in the file,
// read as zeros) that the run is still in it when the signal comes, whatever the machine.
class InterruptedEnd : public Interrupt {
 protected:
  static constexpr uint32_t kLines = 100000;  // more than a terminal's buffer takes
  void SetUp() override {
    Interrupt::SetUp();
    WriteLongLineInput(kLines);
  }

  // The long line makes L.MEM a large file, which several threads would convert, their reading
  // running ahead of the records: only on one thread are all the records before the long line
  // stored once the program reads inside it.
  static RunOptions OneThread(RunOptions options) {
    options.environment.emplace_back("POUR_WORKERS", "1");
    return options;
  }

  // L.MEM: `lines` data lines, then the long skipped line.
  void WriteLongLineInput(uint32_t lines) {
    std::string text;
    for (uint32_t i = 0; i < lines; ++i) text += HexLine(i);
    WriteFile("L.MEM", text + "@");
    ASSERT_EQ(truncate(Path("L.MEM").c_str(), off_t{1} << 40), 0);
  }

  // Starts the run, waits until it is inside the long line, and sends `sig`.
  Started StartAndInterrupt(int sig, const RunOptions& options = {}) {
    Started run = Start("hexpour", {"L"}, OneThread(options));
    EXPECT_TRUE(WaitForRead(run.pid, size_t{4} << 20)) << "the program does not read its input";
    kill(run.pid, sig);
    return run;
  }
};

// The interrupted end's own write is cut back to whole records like any other.
TEST_F(InterruptedEnd, WriteRefusedPartWayKeepsWholeRecords) {
  SKIP_UNDER_EMULATOR();  // the file-size limit is this host's
  RunOptions o;
  o.fileSizeLimit = 1001;
  Started run = StartAndInterrupt(SIGTERM, o);
  ASSERT_TRUE(EndsWithin(run, 5));
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Banner("hexpour"));
  EXPECT_TRUE(ReadFile("L.DAT") == Records(HexValues(250))) << ReadFile("L.DAT").size() << " bytes";
}

// The same when the file already holds a block of records: the cut-back keeps those too.
TEST_F(InterruptedEnd, WriteRefusedPartWayAfterEarlierBlocksKeepsThem) {
  SKIP_UNDER_EMULATOR();
  constexpr uint32_t kInBlock = kRecordBlockSize / 4;
  WriteLongLineInput(kInBlock + 10000);  // a block handed over, then 10,000 records waiting
  RunOptions o;
  o.fileSizeLimit = static_cast<long>(kRecordBlockSize) + 1001;
  Started run = StartAndInterrupt(SIGTERM, o);
  ASSERT_TRUE(EndsWithin(run, 5));
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ReadFile("L.DAT") == Records(HexValues(kInBlock + 250))) << ReadFile("L.DAT").size() << " bytes";
}

// A signal while a record write is under way, with the block already in the file (a slow file
// system holds the write back): the end adds none of those bytes again.
TEST_F(Interrupt, SignalAfterABlockWriteStoredKeepsItOnce) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  constexpr uint32_t kInBlock = kRecordBlockSize / 4;
  std::string text;
  for (uint32_t i = 0; i < kInBlock + 100; ++i) text += HexLine(i);
  WriteFile("W.MEM", text);
  RunOptions o;
  // The first write is the block's: standard output, a pipe, waits for the end.
  o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:delay_exit=2000000:when=1"};
  Started run = Start("hexpour", {"W"}, o);
  const pid_t program = TraceePid(run.pid, ProgramPath("hexpour"));
  ASSERT_GT(program, 0);
  // The first write is the full block, held at its exit by the delay once the file has it.
  const bool stored = WaitForSize(Path("W.DAT"), kRecordBlockSize / 2);
  kill(program, stored ? SIGTERM : SIGKILL);
  ASSERT_TRUE(stored) << "the block was not written";
  ASSERT_TRUE(EndsWithin(run, 5));
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Banner("hexpour"));
  const std::string out = ReadFile("W.DAT");
  EXPECT_LE(out.size(), kRecordBlockSize);
  EXPECT_TRUE(out == Records(HexValues(static_cast<uint32_t>(out.size() / 4)))) << out.size() << " bytes";
}

// A signal while the console's text is being handed over to a slow standard output, which has
// already taken it: the end does not write it again.
TEST_F(Interrupt, SignalAfterTheConsolesWriteStoredKeepsItOnce) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("C.MEM", "1\r\n2\r\n");
  RunOptions o;
  o.stdoutFile = Path("out");
  // The records' write comes first, then the console's, held back once it has stored its text.
  o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:delay_exit=2000000:when=2"};
  Started run = Start("hexpour", {"C"}, o);
  const pid_t program = TraceePid(run.pid, ProgramPath("hexpour"));
  ASSERT_GT(program, 0);
  const std::string text = Banner("hexpour") + Summary(2, "C.DAT");
  const bool stored = WaitForSize(Path("out"), text.size());
  kill(program, stored ? SIGTERM : SIGKILL);
  ASSERT_TRUE(stored) << "the console's text was not written";
  ASSERT_TRUE(EndsWithin(run, 5));
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(ReadFile("out"), text);
  EXPECT_EQ(ReadFile("C.DAT"), Records({1, 2}));
}

// A reader that drains the records slowly keeps finding room, so no write waits, yet the end
// would last as long as the reader takes: the time limit ends it.
TEST_F(InterruptedEnd, SlowReaderOfTheRecordsMeetsTheTimeLimit) {
  SKIP_UNDER_EMULATOR();  // Windows's writes wait; there the limit ends every stalled case
  ASSERT_EQ(mkfifo(Path("L.DAT").c_str(), 0666), 0);
  const int reader = open(Path("L.DAT").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // One page: room comes back only when a whole page has been read, every 40 ms here, so the
  // 400,000 bytes waiting would take 4 s.
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  std::atomic<bool> stop{false};
  std::string taken;
  std::thread drain([&] {
    char buffer[1024];
    while (!stop) {
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) taken.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  Started run = StartAndInterrupt(SIGINT);
  const auto start = std::chrono::steady_clock::now();
  const bool ended = EndsWithin(run, 10);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  drain.join();
  close(reader);
  ASSERT_TRUE(ended);
  const RunResult r = Finish(run);
  EXPECT_LT(took, 3.0) << "the end outlasted its time limit";
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(taken.size() % 4, 0u);
  EXPECT_LT(taken.size(), 4 * size_t{kLines});
  EXPECT_TRUE(taken == Records(HexValues(kLines)).substr(0, taken.size())) << "the reader got other bytes";
}

// Whatever the output is and whatever its reader does, the end comes within its time limit.
TEST_F(InterruptedEnd, EndsInTimeOnEveryKindOfOutput) {
  for (const std::string kind : {"regular file", "stalled FIFO", "stalled terminal", "character device"}) {
    SCOPED_TRACE(kind);
    std::filesystem::remove(Path("L.DAT"));
    int reader = -1, pty = -1, slave = -1;
    if (kind == "stalled FIFO") {
      ASSERT_EQ(mkfifo(Path("L.DAT").c_str(), 0666), 0);
      reader = open(Path("L.DAT").c_str(), O_RDONLY | O_NONBLOCK);
      const int filler = open(Path("L.DAT").c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(filler, 0);
      while (write(filler, "FILL", 4) == 4) {
      }
      close(filler);
    } else if (kind == "stalled terminal") {
      // A raw terminal nobody reads: once its buffer is nearly full, a poll still finds room,
      // and a write bigger than that room then waits for good.
      ASSERT_EQ(openpty(&pty, &slave, nullptr, nullptr, nullptr), 0);
      termios mode;
      tcgetattr(slave, &mode);
      cfmakeraw(&mode);
      tcsetattr(slave, TCSANOW, &mode);
      ASSERT_EQ(symlink(ttyname(slave), Path("L.DAT").c_str()), 0);
    } else if (kind == "character device") {
      ASSERT_EQ(symlink("/dev/null", Path("L.DAT").c_str()), 0);
    }
    Started run = StartAndInterrupt(SIGINT);
    const auto start = std::chrono::steady_clock::now();
    const bool ended = EndsWithin(run, 5);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const RunResult r = Finish(run);
    if (reader >= 0) close(reader);
    if (pty >= 0) close(pty);
    if (slave >= 0) close(slave);
    ASSERT_TRUE(ended) << "the interrupted end waits on its output";
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(r.status, 255);
    // Windows has no write that gives up at once: there the records' write to a stalled
    // reader takes the time limit, and the console's waiting text is left out.
    const bool stalled = kind.rfind("stalled", 0) == 0;
    if (!stalled || !WindowsPrograms()) {
      EXPECT_EQ(r.out, Banner("hexpour"));
    }
    if (kind == "regular file") {
      EXPECT_TRUE(ReadFile("L.DAT") == Records(HexValues(kLines)));
    }
  }
}

// A SIGALRM left pending by the parent, which started the run with it blocked, is not the end's
// time limit.
TEST_F(InterruptedEnd, AlarmPendingFromBeforeTheStartKeepsTheRecords) {
  SKIP_UNDER_EMULATOR();  // POSIX signal masks
  RunOptions o;
  o.alarmPending = true;
  Started run = StartAndInterrupt(SIGINT, o);
  ASSERT_TRUE(EndsWithin(run, 5));
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(r.signaled);
  EXPECT_TRUE(ReadFile("L.DAT") == Records(HexValues(kLines))) << ReadFile("L.DAT").size() << " bytes";
}

// What waits at the interruption reaches every kind of output whole: the records a FIFO whose
// reader has room, the banner a pipe or a regular file, also with a SIGALRM left pending by the
// parent, which must not end the run before the outputs that are not regular files get theirs.
TEST_F(InterruptedEnd, WaitingRecordsAndTextReachEveryKindOfOutput) {
  SKIP_UNDER_EMULATOR();           // POSIX signal masks, FIFOs
  constexpr uint32_t kFew = 1000;  // records the FIFO takes at once
  WriteLongLineInput(kFew);
  const struct {
    const char* what;
    bool fifo;        // the records to a FIFO, not a regular file
    bool stdoutFile;  // standard output a regular file, not a pipe
    bool alarmPending;
  } cases[] = {
      {"a FIFO and a pipe", true, false, false},
      {"a FIFO and a pipe, SIGALRM pending", true, false, true},
      {"a regular file and a regular file", false, true, false},
      {"a regular file and a regular file, SIGALRM pending", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("L.DAT"));
    std::filesystem::remove(Path("out"));
    int reader = -1;
    if (c.fifo) {
      ASSERT_EQ(mkfifo(Path("L.DAT").c_str(), 0666), 0);
      reader = open(Path("L.DAT").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    RunOptions o;
    o.alarmPending = c.alarmPending;
    if (c.stdoutFile) o.stdoutFile = Path("out");
    Started run = StartAndInterrupt(SIGINT, o);
    ASSERT_TRUE(EndsWithin(run, 5));
    const RunResult r = Finish(run);
    std::string records;
    if (c.fifo) {
      char buffer[8192];
      for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) records.append(buffer, static_cast<size_t>(n));
      close(reader);
    } else {
      records = ReadFile("L.DAT");
    }
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(r.signaled);
    EXPECT_EQ(c.stdoutFile ? ReadFile("out") : r.out, Banner("hexpour"));
    EXPECT_TRUE(records == Records(HexValues(kFew))) << records.size() << " bytes";
  }
}

// The time limit counts the time the process is stopped. A regular file's write waits on no
// reader, so its records go out before the limit is armed: here the arming itself is held up
// past the limit, as a SIGSTOP between the signal and the settling would.
TEST_F(InterruptedEnd, StopDuringTheEndKeepsTheRecordsOfARegularFile) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  RunOptions o;
  o.prefix = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=setitimer", "-e", "inject=setitimer:delay_exit=1200000"};
  Started run = Start("hexpour", {"L"}, OneThread(o));
  const pid_t program = TraceePid(run.pid, ProgramPath("hexpour"));
  ASSERT_GT(program, 0);
  // Killing strace would leave the program reading its long line: it is ended too.
  const bool reads = WaitForRead(program, size_t{4} << 20);
  kill(program, reads ? SIGTERM : SIGKILL);
  ASSERT_TRUE(reads) << "the program does not read its input";
  const bool ended = EndsWithin(run, 5);
  if (!ended) kill(program, SIGKILL);
  ASSERT_TRUE(ended);
  const RunResult r = Finish(run);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(ReadFile("L.DAT") == Records(HexValues(kLines))) << ReadFile("L.DAT").size() << " bytes";
}

// A signal while the failure report waits on a full standard output ends the run with 255, not
// by the signal (SIGQUIT would dump core), and the report keeps what it had written.
TEST_F(Interrupt, SignalWhileTheReportWaitsOnStandardOutput) {
  SKIP_UNDER_EMULATOR();
  WriteFile("F.MEM", "1\r\n2\r\n");
  ASSERT_EQ(symlink("/dev/full", Path("F.DAT").c_str()), 0);  // the records' write fails: code 101
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    const std::string fifo = Path("out");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const int page = fcntl(filler, F_SETPIPE_SZ, 4096);
    ASSERT_GT(page, 0);
    // Room for the banner and the report's first few characters only.
    const std::string fill(static_cast<size_t>(page) - Banner("hexpour").size() - 4, 'f');
    ASSERT_EQ(write(filler, fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
    close(filler);
    RunOptions o;
    o.stdoutFile = fifo;
    Started run = Start("hexpour", {"F"}, o);
    ASSERT_TRUE(WaitForQueued(reader, page)) << "the program does not fill standard output";
    ASSERT_TRUE(WaitUntilBlocked(run.pid));
    kill(run.pid, sig);
    ASSERT_TRUE(EndsWithin(run, 5));
    const RunResult r = Finish(run);
    std::string out;
    char buffer[8192];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(reader);
    EXPECT_FALSE(r.signaled) << "ended by signal " << r.status - 128;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(out, fill + Banner("hexpour") + "Runt");
  }
}

}  // namespace
