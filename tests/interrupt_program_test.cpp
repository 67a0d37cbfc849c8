// Ctrl-C and the other ends by signal, delivered to the running programs.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "converter/conversion.h"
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
    Started run = Start("hexpour", {"F"});
    const int feed = OpenFifoWriter(fifo);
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
    std::vector<int32_t> expected;
    for (uint32_t i = 0; i < out.size() / 4; ++i) expected.push_back(static_cast<int32_t>(i * 2654435761u));
    EXPECT_TRUE(Values(out) == expected) << "the records are not the first " << out.size() / 4 << " lines";
  }
}

TEST_F(Interrupt, SignalAtThePromptCreatesNothing) {
  RunOptions o;
  o.stdinPipe = true;
  Started run = Start("numpour", {}, o);
  // Wine sleeps while it starts the program too; give the program time to reach its prompt.
  if (WindowsPrograms()) std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(WaitUntilBlocked(run.pid));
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
  Started run = Start("hexpour", {"G"}, o);
  const int feed = OpenFifoWriter(fifo);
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
    int queued = 0;
    for (int waited = 0; queued < pipeSize; ++waited) {
      ASSERT_LT(waited, 2000) << "the program does not fill the pipe";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
    }
    ASSERT_TRUE(WaitUntilBlocked(run.pid));
    kill(run.pid, sig);
    ASSERT_TRUE(EndsWithin(run, 2)) << "the interruption waited on the blocked write";
    const RunResult r = Finish(run);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Banner("hexpour"));
    std::string taken;
    char buffer[65536];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) taken.append(buffer, static_cast<size_t>(n));
    close(reader);
    std::vector<int32_t> expected;
    for (uint32_t i = 0; i < 100000; ++i) expected.push_back(static_cast<int32_t>(i * 2654435761u));
    EXPECT_GE(taken.size(), static_cast<size_t>(pipeSize));
    EXPECT_TRUE(taken == Records(expected).substr(0, taken.size())) << "the pipe holds other bytes than the records";
  }
}

}  // namespace
