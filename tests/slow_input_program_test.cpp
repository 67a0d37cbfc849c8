// An input that arrives slowly (a FIFO whose writer pauses): every line that has arrived whole
// is converted and its record handed over before the program waits, so the outcomes are the
// same as for a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "program_test_support.h"

namespace {

class SlowInput : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    SKIP_UNDER_EMULATOR();  // FIFOs and POSIX signals are this host's
    signal(SIGPIPE, SIG_IGN);
  }

  // Starts `program` on the FIFO NAME.MEM or NAME.DEC and writes `first` into it; the writer
  // stays open: the input pauses.
  Started StartPaused(const std::string& program, const std::string& name, const std::string& first) {
    const std::string fifo = Path(name + (program == "hexpour" ? ".MEM" : ".DEC"));
    EXPECT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    FifoWriter writer(fifo);
    Started run = Start(program, {name});
    writer_ = writer.Opened();
    EXPECT_GE(writer_, 0) << "the program did not open its input";
    if (writer_ >= 0) {
      EXPECT_EQ(write(writer_, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    }
    return run;
  }

  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    ProgramTest::TearDown();
  }

  int writer_ = -1;
};

TEST_F(SlowInput, InterruptionDuringThePauseKeepsTheLinesReadWhole) {
  const struct {
    std::string first;
    std::vector<int32_t> kept;
  } cases[] = {
      {"1\r\n2\r\n", {1, 2}},
      {"1\r\n2\r", {1, 2}},     // the LF that may follow is not waited for
      {"1\r\n2\r\n3", {1, 2}},  // a line not yet ended is not converted
      {"@x\r\n7\r", {7}},
  };
  int runs = 0;
  for (const std::string program : {"hexpour", "numpour"}) {
    for (const int sig : {SIGTERM, SIGINT, SIGQUIT}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(program + " signal " + std::to_string(sig) + " input " + c.first);
        std::string name = "Q";
        name += std::to_string(runs++);
        Started run = StartPaused(program, name, c.first);
        ASSERT_TRUE(WaitForSize(Path(name + ".DAT"), 4 * c.kept.size())) << "the records wait in the program";
        ASSERT_TRUE(WaitUntilBlocked(run.pid));
        kill(run.pid, sig);
        ASSERT_TRUE(EndsWithin(run, 5));
        const RunResult r = Finish(run);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, Banner(program));
        EXPECT_EQ(ReadFile(name + ".DAT"), Records(c.kept));
        close(writer_);
        writer_ = -1;
      }
    }
  }
}

TEST_F(SlowInput, FailuresAreReportedBeforeThePauseEnds) {
  const struct {
    const char* program;
    std::string first;
    bool fullOutput;
    std::string message;
    int status;
  } cases[] = {
      {"hexpour", "1\r\n2\r\n", true, "Runtime error 101 at 0000:02C6.\r\n", 101},
      {"numpour", "1\r", true, "Runtime error 101 at 0000:02C6.\r\n", 101},
      {"hexpour", "1\r\nZZ\r\n", false, "Error at line 2\r\n", 1},
      {"numpour", "1\r\n5 \r", false, "Error at line 2\r\n", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.first);
    std::string name = "G";
    name += std::to_string(n++);
    if (c.fullOutput) std::filesystem::create_symlink("/dev/full", Path(name + ".DAT"));
    Started run = StartPaused(c.program, name, c.first);
    // The writer holds the input open for all of this wait.
    ASSERT_TRUE(EndsWithin(run, 5)) << "the failure waits for the end of the input";
    const RunResult r = Finish(run);
    EXPECT_EQ(r.out, Banner(c.program) + c.message);
    EXPECT_EQ(r.status, c.status);
    if (!c.fullOutput) {
      EXPECT_EQ(ReadFile(name + ".DAT"), Records({1}));
    }
    close(writer_);
    writer_ = -1;
  }
}

TEST_F(SlowInput, PauseAndThenTheEndGiveTheSummary) {
  for (const std::string program : {"hexpour", "numpour"}) {
    const std::string name = program.substr(0, 1);
    Started run = StartPaused(program, name, "1\r");
    ASSERT_TRUE(WaitForSize(Path(name + ".DAT"), 4));
    ASSERT_TRUE(WaitUntilBlocked(run.pid));
    // The LF of the line before, then one more line, then the end.
    ASSERT_EQ(write(writer_, "\n2\r\n", 4), 4);
    close(writer_);
    writer_ = -1;
    const RunResult r = Finish(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Banner(program) + Summary(2, name + ".DAT"));
    EXPECT_EQ(ReadFile(name + ".DAT"), Records({1, 2}));
  }
}

}  // namespace
