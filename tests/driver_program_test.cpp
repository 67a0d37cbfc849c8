// Arguments, the prompt and the console, seen from outside.
#include "program_test_support.h"
#include "pty_session.h"

namespace {

class Driver : public ProgramTest {};

const std::string kSummary1 = "1 lines read\r\n4 Bytes written to file DATA.DAT\r\n";

TEST_F(Driver, FirstArgumentIsTheNameAndTheRestIsIgnored) {
  WriteFile("DATA.MEM", "1\r\n");
  const RunResult r = Run("hexpour", {"DATA.MEM", "OTHER", "--help"});
  EXPECT_EQ(r.out, Banner("hexpour") + kSummary1);
  EXPECT_EQ(r.status, 0);
}

TEST_F(Driver, NothingIsAnOption) {
  for (const std::string arg : {"-h", "--help", "/?"}) {
    const RunResult r = Run("numpour", {arg});
    EXPECT_EQ(r.out, Banner("numpour") + "Error opening " + arg + ".DEC\r\n");
    EXPECT_EQ(r.status, 2);
  }
  WriteFile("-h.DEC", "7\r\n");
  const RunResult r = Run("numpour", {"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile("-h.DAT"), Records({7}));
}

TEST_F(Driver, PromptedNameFromAFile) {
  WriteFile("DATA.MEM", "1\r\n");
  for (const std::string line : {"DATA\r", "DATA\r\n", "DATA\x1a", "DATA"}) {
    RunOptions o;
    o.stdinBytes = line + "ignored\r\n";
    if (line == "DATA") o.stdinBytes = line;
    const RunResult r = Run("hexpour", {}, o);
    EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: " + kSummary1);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Driver, EmptyPromptedNameEndsQuietly) {
  for (const std::string input : {"", "\r\n",
                                  "\x1a"
                                  "DATA\r\n"}) {
    RunOptions o;
    o.stdinBytes = input;
    const RunResult r = Run("numpour", {}, o);
    EXPECT_EQ(r.out, Banner("numpour") + "DEC-Filename: ");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(Driver, PromptedNameKeepsEveryByteButTheLineEnd) {
  WriteFile("A.MEM", "1\r\n");
  const struct {
    std::string input;
    std::string name;  // as shown in the message
  } cases[] = {
      {"DATA\nX\r\n", "DATA\nX.MEM"},                          // an LF alone is an ordinary character
      {std::string("A\0B\r", 4), std::string("A\0B.MEM", 7)},  // never the shorter name A
      {" A\r", " A.MEM"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.stdinBytes = c.input;
    const RunResult r = Run("hexpour", {}, o);
    EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: Error opening " + c.name + "\r\n");
    EXPECT_EQ(r.status, 2);
  }
  EXPECT_FALSE(Exists("A.DAT"));
}

TEST_F(Driver, PromptedNameIsCutAt255Characters) {
  const std::string name(255, 'n');
  RunOptions o;
  o.stdinBytes = name + "tail\r\n";
  const RunResult r = Run("hexpour", {}, o);
  EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: Error opening " + name + ".MEM\r\n");
}

// Standard input is a file that the next command reads on from where the program left it: behind
// the line end of the name, in front of a byte 26.
TEST_F(Driver, PromptedNameFromASharedFileLeavesTheRestUnread) {
  SKIP_UNDER_EMULATOR();
  WriteFile("DATA.MEM", "1\r\n");
  const std::string longName(600, 'n');  // over a read of the program's, and cut at 255
  const struct {
    std::string input;
    std::string rest;
    std::string after;  // what the program writes behind the prompt
  } cases[] = {
      {"DATA\r\nREST", "REST", kSummary1},
      {"DATA\rREST", "REST", kSummary1},
      {"DATA\r\n\r\nREST", "\r\nREST", kSummary1},
      {"DATA\x1aREST", "\x1aREST", kSummary1},
      {"\x1a"
       "REST",
       "\x1aREST", ""},
      {"DATA\r", "", kSummary1},
      {longName + "\r\nREST", "REST", "Error opening " + longName.substr(0, 255) + ".MEM\r\n"},
      {std::string(511, 'n') + "\r\nREST", "REST", "Error opening " + longName.substr(0, 255) + ".MEM\r\n"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.stdinBytes = c.input;
    o.prefix = {"sh", "-c", "\"$0\"; cat"};
    const RunResult r = Run("hexpour", {}, o);
    EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: " + c.after + c.rest) << c.input.substr(0, 20);
  }
}

// `printf 'DATA\r\nREST' | sh -c 'hexpour; cat'`: a pipe cannot be given back what was read
// from it, so nothing behind the name is taken, not even the LF after its CR.
TEST_F(Driver, PromptedNameFromAPipeLeavesTheRestUnread) {
  SKIP_UNDER_EMULATOR();
  WriteFile("DATA.MEM", "1\r\n");
  const struct {
    std::string input;
    std::string rest;
  } cases[] = {
      {"DATA\r\nREST", "\nREST"},
      {"DATA\rREST", "REST"},
  };
  for (const auto& c : cases) {
    RunOptions o;
    o.stdinPipe = true;
    o.prefix = {"sh", "-c", "\"$0\"; cat"};
    Started run = Start("hexpour", {}, o);
    // One write: whatever the program's first read asks for, all of it is there to be taken.
    ASSERT_EQ(write(run.in, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(run.in);
    run.in = -1;
    const RunResult r = Finish(run);
    EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: " + kSummary1 + c.rest) << c.input;
  }
}

// Standard output is a pipe here: everything leaves the buffer at the end, in one write.
TEST_F(Driver, FileOrPipeOutputIsWrittenAtTheEnd) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("DATA.MEM", "1\r\n");
  RunOptions o;
  o.stdinBytes = "DATA\r";
  o.prefix = {"strace", "-qq", "-o", Path("trace"), "-e", "trace=write", "-e", "signal=none"};
  const RunResult r = Run("hexpour", {}, o);
  EXPECT_EQ(r.out, Banner("hexpour") + "MEM-Filename: " + kSummary1);
  const std::string trace = ReadFile("trace");
  size_t writes = 0;
  for (size_t at = trace.find("write(1,"); at != std::string::npos; at = trace.find("write(1,", at + 1)) ++writes;
  EXPECT_EQ(writes, 1u) << trace;
}

// A character device gets each message as it ends: the banner, the prompt, and the two pieces
// of the summary.
TEST_F(Driver, CharacterDeviceOutputIsWrittenAtTheEndOfEveryMessage) {
  SKIP_UNDER_EMULATOR();
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or may not trace here";
  WriteFile("DATA.MEM", "1\r\n");
  RunOptions o;
  o.stdinBytes = "DATA\r";
  o.stdoutFile = "/dev/null";
  o.prefix = {"strace", "-qq", "-s", "256", "-o", Path("trace"), "-e", "trace=write", "-e", "signal=none"};
  const RunResult r = Run("hexpour", {}, o);
  EXPECT_EQ(r.status, 0);
  const std::string trace = ReadFile("trace");
  std::vector<std::string> writes;
  for (size_t at = trace.find("write(1, \""); at != std::string::npos; at = trace.find("write(1, \"", at + 1)) {
    writes.push_back(trace.substr(at + 10, trace.find('"', at + 10) - at - 10));
  }
  const std::vector<std::string> expected = {"\\r\\nHexpour Converter 4 Bytes/Line LSB first\\r\\n\\r\\n",
                                             "MEM-Filename: ", "1 lines read\\r\\n",
                                             "4 Bytes written to file DATA.DAT\\r\\n"};
  EXPECT_EQ(writes, expected) << trace;
}

TEST_F(Driver, TerminalShowsThePromptAndTakesAnEnteredName) {
  SKIP_UNDER_EMULATOR();
  WriteFile("DATA.MEM", "1\r\n");
  PtySession t({ProgramPath("hexpour")}, dir_);
  ASSERT_TRUE(t.WaitFor("MEM-Filename: ")) << t.Screen();
  EXPECT_EQ(t.Screen().find("lines read"), std::string::npos);
  t.Type("DATA\n");  // Enter
  ASSERT_TRUE(t.WaitFor("file DATA.DAT\r\n")) << t.Screen();
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_EQ(ReadFile("DATA.DAT"), Records({1}));
}

TEST_F(Driver, TerminalEndOfInputIsAnEmptyName) {
  SKIP_UNDER_EMULATOR();
  PtySession t({ProgramPath("numpour")}, dir_);
  ASSERT_TRUE(t.WaitFor("DEC-Filename: ")) << t.Screen();
  t.Type("\x04");  // Ctrl-D
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_EQ(t.Screen().substr(t.Screen().find("DEC-Filename: ")), "DEC-Filename: ");
}

}  // namespace
