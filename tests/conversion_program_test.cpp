// The conversion pass, seen from outside: records, summaries and stops.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "frame/records.h"
#include "program_test_support.h"

namespace {

class Conversion : public ProgramTest {};

TEST_F(Conversion, HexpourConvertsAndSkipsAtLines) {
  WriteFile("DATA.MEM", "@0000\r\n0000001F\r\nFFFFFFFF\r\n");
  const RunResult r = Run("hexpour", {"DATA"});
  EXPECT_EQ(r.out, Banner("hexpour") + Summary(2, "DATA.DAT"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile("DATA.DAT"), Records({31, -1}));
}

TEST_F(Conversion, NumpourConvertsDecimalAndDollarHex) {
  WriteFile("t.DEC", "-2\r\n@x\r\n  +$ff\r\n2147483647\r\n-2147483648\r\n$FFFFFFFF\r\n0000000000042\r\n");
  const RunResult r = Run("numpour", {"t"});
  EXPECT_EQ(r.out, Banner("numpour") + Summary(6, "t.DAT"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile("t.DAT"), Records({-2, 255, INT32_MAX, INT32_MIN, -1, 42}));
}

TEST_F(Conversion, EmptyAndSkippedOnlyInputsGiveEmptyFiles) {
  for (const std::string content : {"",
                                    "\x1a"
                                    "12\r\n",
                                    "@1\r\n@2\r\n"}) {
    WriteFile("E.MEM", content);
    WriteFile("E.DAT", "old content");
    const RunResult r = Run("hexpour", {"E.MEM"});
    EXPECT_EQ(r.out, Banner("hexpour") + Summary(0, "E.DAT"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile("E.DAT"), "");
  }
}

TEST_F(Conversion, LineEndsAsTheLineRulesSay) {
  const struct {
    std::string input;
    std::vector<int32_t> values;
  } cases[] = {
      {"12\r\n34", {0x12, 0x34}},
      {"12\r34\r", {0x12, 0x34}},
      {"1F\r\n@10\r\nfffffffe\r\n", {31, -2}},
      {"12\x1a"
       "34\r\n",
       {0x12}},
  };
  for (const auto& c : cases) {
    WriteFile("L.MEM", c.input);
    const RunResult r = Run("hexpour", {"L.MEM"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile("L.DAT"), Records(c.values));
  }
}

TEST_F(Conversion, BadLineStopsWithItsOrdinalAmongDataLines) {
  const struct {
    const char* program;
    std::string input;
    uint64_t line;
    std::vector<int32_t> kept;
  } cases[] = {
      {"hexpour", "1\r\n@skip\r\n2\r\nG\r\n3\r\n", 3, {1, 2}},
      {"hexpour", "12\n34\n", 1, {}},  // LF alone is no line end: one line, no number
      {"numpour", "5 \r\n", 1, {}},
      {"numpour", "1\r\n\r\n2\r\n", 2, {1}},  // an empty line is a data line, and no number
      {"numpour", "1\r\n" + std::string(300, '0') + "\r\n7\r\n", 2, {1}},  // cut: never a shorter number
      {"hexpour", std::string(254, '0') + "1\r\n", 1, {}},
      {"hexpour", std::string(255, '0') + "\r\n", 1, {}},
  };
  for (const auto& c : cases) {
    const std::string name = std::string("B.") + (std::string(c.program) == "hexpour" ? "MEM" : "DEC");
    WriteFile(name, c.input);
    WriteFile("B.DAT", std::string(100, 'x'));
    const RunResult r = Run(c.program, {name});
    EXPECT_EQ(r.out, Banner(c.program) + "Error at line " + std::to_string(c.line) + "\r\n") << c.input;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile("B.DAT"), Records(c.kept));
  }
}

TEST_F(Conversion, LongSkippedLinesAndLongestWholeLines) {
  WriteFile("S.DEC", "@" + std::string(100000, 'z') + "\r\n" + std::string(254, '0') + "1\r\n");
  const RunResult r = Run("numpour", {"S"});
  EXPECT_EQ(r.out, Banner("numpour") + Summary(1, "S.DAT"));
  EXPECT_EQ(ReadFile("S.DAT"), Records({1}));
}

TEST_F(Conversion, MissingOrUnreadableInputIsReported) {
  WriteFile("X.DAT", "keep");
  RunResult r = Run("hexpour", {"X"});
  EXPECT_EQ(r.out, Banner("hexpour") + "Error opening X.MEM\r\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile("X.DAT"), "keep");

  std::filesystem::create_directory(Path("D.DEC"));
  r = Run("numpour", {"D"});
  EXPECT_EQ(r.out, Banner("numpour") + "Error opening D.DEC\r\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(Exists("D.DAT"));
}

TEST_F(Conversion, OutputThatIsTheInputIsRefusedUntouched) {
  WriteFile("X.DAT", "1\r\n2\r\n");
  RunResult r = Run("hexpour", {"X.DAT"});
  EXPECT_EQ(r.out, Banner("hexpour") + "Error: input and output are the same file X.DAT\r\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile("X.DAT"), "1\r\n2\r\n");

  // Other names for the same file: a symbolic link and a hard link.
  WriteFile("S.mem", "1\r\n");
  std::filesystem::create_symlink("S.mem", Path("S.DAT"));
  WriteFile("H.mem", "2\r\n");
  std::filesystem::create_hard_link(Path("H.mem"), Path("H.DAT"));
  for (const std::string name : {"S", "H"}) {
    r = Run("hexpour", {name + ".mem"});
    EXPECT_EQ(r.out, Banner("hexpour") + "Error: input and output are the same file " + name + ".DAT\r\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile(name + ".mem"), name == "S" ? "1\r\n" : "2\r\n");
  }
}

// `hexpour S > S.DAT`: the console's text would overwrite the records, or follow them with >>.
TEST_F(Conversion, OutputThatIsStandardOutputIsRefused) {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += std::to_string(i) + "\r\n";
  WriteFile("S.MEM", lines);
  const std::string refusal = Banner("hexpour") + "Error: standard output is the output file S.DAT\r\n";
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? ">>" : ">");
    WriteFile("S.DAT", "old");
    RunOptions o;
    o.stdoutFile = Path("S.DAT");
    o.stdoutAppend = append;
    const RunResult r = Run("hexpour", {"S"}, o);
    EXPECT_EQ(r.status, 2);
    // The refusal goes where standard output points; nothing else is written there.
    EXPECT_EQ(ReadFile("S.DAT"), (append ? "old" : "") + refusal);
  }
  // A character device keeps nothing of either; /dev/null is this host's.
  if (UnderEmulator()) return;
  std::filesystem::remove(Path("S.DAT"));
  std::filesystem::create_symlink("/dev/null", Path("S.DAT"));
  RunOptions o;
  o.stdoutFile = "/dev/null";
  EXPECT_EQ(Run("hexpour", {"S"}, o).status, 0);
}

// The same from Windows's own shell, whose handle for a redirection holds write access: the
// output's open must not fail on the sharing before the comparisons can refuse it. When that
// handle is standard error, it is neither file the comparisons know: the sharing violation is
// reported itself, code 5, whatever the host answers on the handle that told the file apart.
TEST_F(Conversion, OutputHeldByTheWindowsShellIsRefusedOrASharingViolation) {
  if (!WindowsPrograms()) GTEST_SKIP() << "cmd is the Windows programs' shell";
  WriteFile("S.MEM", "1\r\n2\r\n");
  const std::string refusal = Banner("hexpour") + "Error: standard output is the output file S.DAT\r\n";
  const std::string violation = Banner("hexpour") + "Runtime error 005 at 0000:0233.\r\n";
  const struct {
    const char* redirect;
    int status;
    std::string out, dat;
  } cases[] = {
      {">", 2, "", refusal},
      {">>", 2, "", "old" + refusal},
      {"2>", 5, violation, ""},
      {"2>>", 5, violation, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.redirect);
    WriteFile("S.DAT", "old");
    RunOptions o;
    // sh -c SCRIPT sh wine PROGRAM: cmd is given the program by its Windows path.
    o.prefix = {"sh", "-c",
                "exec \"$1\" cmd /c \"$(printf %s \"$2\" | tr / '\\\\') S " + std::string(c.redirect) + " S.DAT\"",
                "sh"};
    const RunResult r = Run("hexpour", {}, o);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(ReadFile("S.DAT"), c.dat);
  }
}

// `numpour U 1<>U.DEC`, `>> U.DEC`: the console's text would land in the input. Refused before
// anything is written there; the refusal goes to standard error, unless that is the input too.
TEST_F(Conversion, StandardOutputThatIsTheInputIsRefusedUntouched) {
  const std::string input = "1\r\n2\r\n3\r\n";
  const std::string refusal = "Error: standard output is the input file U.DEC\r\n";
  const struct {
    const char* what;
    bool append, readWrite, stderrToo;
  } cases[] = {
      {"1<>", false, true, false},
      {">>", true, false, false},
      {">> with 2>&1", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("U.DEC", input);
    std::filesystem::remove(Path("err"));
    RunOptions o;
    o.stdoutFile = Path("U.DEC");
    o.stdoutAppend = c.append;
    o.stdoutReadWrite = c.readWrite;
    o.stderrToStdout = c.stderrToo;
    if (!c.stderrToo) o.stderrFile = Path("err");
    const RunResult r = Run("numpour", {"U"}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile("U.DEC"), input);
    EXPECT_FALSE(Exists("U.DAT"));
    if (!c.stderrToo) {
      EXPECT_EQ(ReadFile("err"), refusal);
    }
  }
}

// `ln -s /dev/null N.MEM; hexpour N > /dev/null`: a character device keeps nothing of what is
// written to it, so standard output may be the input there.
TEST_F(Conversion, InputAndStandardOutputTheNullDevice) {
  SKIP_UNDER_EMULATOR();
  ASSERT_EQ(symlink("/dev/null", Path("N.MEM").c_str()), 0);
  RunOptions o;
  o.stdoutFile = "/dev/null";
  o.stderrFile = Path("err");
  const RunResult r = Run("hexpour", {"N"}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile("err"), "");
  EXPECT_TRUE(Exists("N.DAT"));
  EXPECT_EQ(ReadFile("N.DAT"), "");
}

// Standard output onto an input that another handle holds without read sharing: the input cannot
// be opened, and neither the message nor the banner may land in it. Told apart by name, it is
// refused as above.
TEST_F(Conversion, StandardOutputOntoAnInputThatCannotBeOpenedIsRefusedUntouched) {
  if (!WindowsPrograms()) GTEST_SKIP() << "share modes are Windows's";
  const std::string tool = WindowsTestTool("unshared_stdout");
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  const std::string input = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n15\r\n16\r\n17\r\n";
  WriteFile("U.DEC", input);
  RunOptions o;
  // sh -c SCRIPT sh TOOL wine PROGRAM U: the tool runs the program with its standard output.
  o.prefix = {"sh", "-c", "exec \"$2\" \"$1\" U.DEC \"$3\" \"$4\"", "sh", tool};
  o.stderrFile = Path("err");
  const RunResult r = Run("numpour", {"U"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile("U.DEC"), input);
  EXPECT_EQ(ReadFile("err"), "Error: standard output is the input file U.DEC\r\n");
  EXPECT_FALSE(Exists("U.DAT"));
}

// Two nodes of one block device (a second one made with mknod) are one file: converting the
// device into itself would overwrite the lines with records.
TEST_F(Conversion, SecondNodeOfTheInputsBlockDeviceIsTheSameFile) {
  SKIP_UNDER_EMULATOR();
  if (geteuid() != 0 || !HaveTool("losetup")) GTEST_SKIP() << "needs root and losetup, for a loop device";
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += std::to_string(i) + "\r\n";
  lines += '\x1a';
  WriteFile("image", lines);
  ASSERT_EQ(truncate(Path("image").c_str(), 1 << 16), 0);
  const std::string attach = "losetup -f --show " + Path("image") + " > " + Path("loop") + " 2>/dev/null";
  if (std::system(attach.c_str()) != 0) GTEST_SKIP() << "no loop device can be attached here";
  std::string device = ReadFile("loop");
  device.erase(device.find_last_not_of('\n') + 1);
  struct stat st;
  ASSERT_EQ(stat(device.c_str(), &st), 0);
  ASSERT_EQ(symlink(device.c_str(), Path("B.MEM").c_str()), 0);
  if (mknod(Path("B.DAT").c_str(), S_IFBLK | 0600, st.st_rdev) != 0) {
    EXPECT_EQ(std::system(("losetup -d " + device).c_str()), 0);
    GTEST_SKIP() << "no device node can be made here";
  }
  const RunResult r = Run("hexpour", {"B"});
  std::ifstream in(device, std::ios::binary);
  std::string head(lines.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(std::system(("losetup -d " + device).c_str()), 0);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, Banner("hexpour") + "Error: input and output are the same file B.DAT\r\n");
  EXPECT_TRUE(head == lines) << "the device's first bytes were overwritten";
}

// Loop devices over files of the test's folder, detached when the test ends.
class LoopDevices : public Conversion {
 protected:
  static constexpr size_t kImageSize = 1 << 16;

  void SetUp() override {
    Conversion::SetUp();
    if (UnderEmulator()) GTEST_SKIP() << "needs the program to run natively";
    if (geteuid() != 0 || !HaveTool("losetup")) GTEST_SKIP() << "needs root and losetup, for loop devices";
  }
  void TearDown() override {
    for (auto device = attached_.rbegin(); device != attached_.rend(); ++device)
      (void)std::system(("losetup -d " + *device + " 2>/dev/null").c_str());
    Conversion::TearDown();
  }

  // A loop device over `file` of the test's folder, or over a device (losetup's `options` before
  // it), or "" where none can be attached.
  std::string Attach(const std::string& file, const std::string& options = "") {
    const std::string path = file.front() == '/' ? file : Path(file);
    const std::string command = "losetup -f --show " + options + " " + path + " > " + Path(".loop") + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::string device = ReadFile(".loop");
    device.erase(device.find_last_not_of('\n') + 1);
    attached_.push_back(device);
    return device;
  }

  // Writes out what waits in the cache of block device `device`: its file then holds what was
  // written through it, whoever else holds it open (a detach waits for the last one).
  static void Flush(const std::string& device) {
    const int fd = open(device.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << device;
    EXPECT_EQ(fsync(fd), 0) << device;
    close(fd);
  }

  // Detaches them all, once what was written through them is in their files.
  void DetachAll() {
    // The last first: a device over another holds that one open.
    for (auto device = attached_.rbegin(); device != attached_.rend(); ++device) {
      Flush(*device);
      EXPECT_EQ(std::system(("losetup -d " + *device).c_str()), 0);
    }
    attached_.clear();
  }

  // A file a loop device holds whole: 1000 lines, the end-of-file mark, zeros to kImageSize.
  void WriteImage(const std::string& name) const {
    WriteFile(name, ImageLines());
    ASSERT_EQ(truncate(Path(name).c_str(), kImageSize), 0);
  }
  static std::string ImageLines() {
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += std::to_string(i) + "\r\n";
    return lines + '\x1a';
  }
  static std::vector<int32_t> ImageValues() {
    std::vector<int32_t> values;
    for (int i = 0; i < 1000; ++i) values.push_back(static_cast<int32_t>(std::stoul(std::to_string(i), nullptr, 16)));
    return values;
  }
  std::string Head(const std::string& name, size_t size) const { return ReadFile(name).substr(0, size); }

  std::vector<std::string> attached_;
};

constexpr char kNoLoopDevice[] = "no loop device can be attached here";

// `losetup -f --show X.MEM` gives the device; X.DAT a link to it: the records would overwrite
// the lines. The same through a loop device over that one.
TEST_F(LoopDevices, LoopDeviceOverTheInputIsTheInput) {
  for (const int stacked : {1, 2}) {
    SCOPED_TRACE(std::to_string(stacked) + " loop devices");
    WriteImage("X.MEM");
    std::string device = "X.MEM";
    for (int i = 0; i < stacked; ++i) {
      device = Attach(device);
      if (device.empty()) GTEST_SKIP() << kNoLoopDevice;
    }
    std::filesystem::remove(Path("X.DAT"));
    ASSERT_EQ(symlink(device.c_str(), Path("X.DAT").c_str()), 0);
    const RunResult r = Run("hexpour", {"X"});
    DetachAll();
    EXPECT_EQ(r.out, Banner("hexpour") + "Error: input and output are the same file X.DAT\r\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Head("X.MEM", ImageLines().size()) == ImageLines()) << "the input was overwritten";
  }
}

// The input a loop device over Z.MEM, the output Z.MEM itself: emptied before a line was read.
TEST_F(LoopDevices, BackingFileOfTheInputsLoopDeviceIsTheInput) {
  WriteImage("Z.MEM");
  const std::string device = Attach("Z.MEM");
  if (device.empty()) GTEST_SKIP() << kNoLoopDevice;
  ASSERT_EQ(symlink(device.c_str(), Path("W.MEM").c_str()), 0);
  ASSERT_EQ(symlink("Z.MEM", Path("W.DAT").c_str()), 0);
  const RunResult r = Run("hexpour", {"W"});
  DetachAll();
  EXPECT_EQ(r.out, Banner("hexpour") + "Error: input and output are the same file W.DAT\r\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(std::filesystem::file_size(Path("Z.MEM")), kImageSize);
  EXPECT_TRUE(Head("Z.MEM", ImageLines().size()) == ImageLines()) << "the input was overwritten";
}

// Two loop devices over one image are one file where their ranges of it overlap, and two
// files where they do not.
TEST_F(LoopDevices, TwoLoopDevicesOverOneImage) {
  const struct {
    const char* what;
    const char* inputOptions;
    const char* outputOptions;
    bool overlap;
  } cases[] = {
      {"both whole", "", "", true},
      {"the output from the input's last sector on", "--sizelimit 65536", "--offset 65024", true},
      {"the output behind the input", "--sizelimit 65536", "--offset 65536", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteImage("image");
    ASSERT_EQ(truncate(Path("image").c_str(), 2 * kImageSize), 0);
    const std::string in = Attach("image", c.inputOptions);
    if (in.empty()) GTEST_SKIP() << kNoLoopDevice;
    const std::string out = Attach("image", c.outputOptions);
    if (out.empty()) GTEST_SKIP() << kNoLoopDevice;
    std::filesystem::remove(Path("Y.MEM"));
    std::filesystem::remove(Path("Y.DAT"));
    ASSERT_EQ(symlink(in.c_str(), Path("Y.MEM").c_str()), 0);
    ASSERT_EQ(symlink(out.c_str(), Path("Y.DAT").c_str()), 0);
    const RunResult r = Run("hexpour", {"Y"});
    DetachAll();
    const std::string image = ReadFile("image");
    EXPECT_TRUE(image.substr(0, ImageLines().size()) == ImageLines()) << "the input was overwritten";
    if (c.overlap) {
      EXPECT_EQ(r.out, Banner("hexpour") + "Error: input and output are the same file Y.DAT\r\n");
      EXPECT_EQ(r.status, 2);
    } else {
      EXPECT_EQ(r.out, Banner("hexpour") + Summary(1000, "Y.DAT"));
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(image.substr(kImageSize, 4000) == Records(ImageValues()));
    }
  }
}

// `hexpour V > /dev/loopN`, the device over V.MEM: the banner would land in the input. Refused
// on standard error.
TEST_F(LoopDevices, StandardOutputALoopDeviceOverTheInput) {
  WriteImage("V.MEM");
  const std::string device = Attach("V.MEM");
  if (device.empty()) GTEST_SKIP() << kNoLoopDevice;
  RunOptions o;
  o.stdoutFile = device;
  o.stderrFile = Path("err");
  const RunResult r = Run("hexpour", {"V"}, o);
  DetachAll();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(ReadFile("err"), "Error: standard output is the input file V.MEM\r\n");
  EXPECT_TRUE(Head("V.MEM", ImageLines().size()) == ImageLines()) << "the input was overwritten";
  EXPECT_FALSE(Exists("V.DAT"));
}

// `hexpour U > /dev/loopN`, the device over an existing U.DAT: the console's text would land
// among the records. Refused where standard output points, as for a file; nothing else is
// written there, and the rest of the old U.DAT stays.
TEST_F(LoopDevices, StandardOutputALoopDeviceOverTheOutput) {
  WriteFile("U.MEM", "1\r\n2\r\n");
  const std::string old(4096, 'x');
  WriteFile("U.DAT", old);
  const std::string device = Attach("U.DAT");
  if (device.empty()) GTEST_SKIP() << kNoLoopDevice;
  RunOptions o;
  o.stdoutFile = device;
  const RunResult r = Run("hexpour", {"U"}, o);
  DetachAll();
  EXPECT_EQ(r.status, 2);
  const std::string refusal = Banner("hexpour") + "Error: standard output is the output file U.DAT\r\n";
  const std::string after = ReadFile("U.DAT");
  EXPECT_TRUE(after == refusal + old.substr(refusal.size())) << "U.DAT begins " << after.substr(0, refusal.size() + 20);
}

// A partition is the same file as its whole disk, and as the image under a loop device
// disk, where their bytes overlap; two partitions of one disk are two files.
TEST_F(LoopDevices, PartitionIsTheSameFileAsItsDisk) {
  if (!HaveTool("partx")) GTEST_SKIP() << "needs partx, for the partitions of a loop device";
  // An MBR with two partitions of 128 sectors, at sectors 64 and 256; the lines in the first.
  constexpr size_t kFirst = 64 * 512, kSecond = 256 * 512;
  std::string image(4 * kImageSize, '\0');
  const auto entry = [&](size_t at, uint32_t start, uint32_t sectors) {
    image[at + 4] = '\x83';
    for (size_t i = 0; i < 4; ++i) {
      image[at + 8 + i] = static_cast<char>(start >> (8 * i));
      image[at + 12 + i] = static_cast<char>(sectors >> (8 * i));
    }
  };
  entry(446, 64, 128);
  entry(462, 256, 128);
  image[510] = '\x55';
  image[511] = '\xAA';
  image.replace(kFirst, ImageLines().size(), ImageLines());
  WriteFile("disk", image);
  const std::string disk = Attach("disk");
  if (disk.empty()) GTEST_SKIP() << kNoLoopDevice;
  const std::string first = disk + "p1", second = disk + "p2";
  struct stat st;
  if (stat(first.c_str(), &st) != 0 && std::system(("partx -a " + disk + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no partitions of a loop device can be had here";
  if (stat(first.c_str(), &st) != 0 || stat(second.c_str(), &st) != 0)
    GTEST_SKIP() << "no device nodes for the partitions here";
  ASSERT_EQ(symlink(first.c_str(), Path("P.MEM").c_str()), 0);
  const struct {
    std::string output;
    bool same;
  } cases[] = {
      {disk, true},
      {Path("disk"), true},
      {second, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::filesystem::remove(Path("P.DAT"));
    ASSERT_EQ(symlink(c.output.c_str(), Path("P.DAT").c_str()), 0);
    const RunResult r = Run("hexpour", {"P"});
    EXPECT_EQ(r.status, c.same ? 2 : 0);
    EXPECT_EQ(r.out, Banner("hexpour") +
                         (c.same ? "Error: input and output are the same file P.DAT\r\n" : Summary(1000, "P.DAT")));
  }
  Flush(second);  // a partition has a cache of its own
  DetachAll();
  const std::string after = ReadFile("disk");
  ASSERT_EQ(after.size(), image.size());
  EXPECT_TRUE(after.substr(kFirst, ImageLines().size()) == ImageLines()) << "the input was overwritten";
  EXPECT_TRUE(after.substr(kSecond, 4000) == Records(ImageValues()));
}

TEST_F(Conversion, OutputGoesBesideTheInput) {
  std::filesystem::create_directories(Path("dir.v1"));
  std::filesystem::create_directories(Path("work"));
  WriteFile("dir.v1/FILE.MEM", "A\r\n");
  WriteFile("X.MEM", "B\r\n");
  RunResult r = Run("hexpour", {"dir.v1/FILE"});
  EXPECT_EQ(r.out, Banner("hexpour") + Summary(1, "dir.v1/FILE.DAT"));
  EXPECT_EQ(ReadFile("dir.v1/FILE.DAT"), Records({10}));
  r = Run("hexpour", {Path("work/../X.MEM")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile("X.DAT"), Records({11}));
  EXPECT_FALSE(Exists(".DAT"));
  if (WindowsPrograms()) {
    // On Windows "\\" separates too, and the "." of "dir.v1" is in the directory part.
    r = Run("hexpour", {"dir.v1\\FILE"});
    EXPECT_EQ(r.out, Banner("hexpour") + Summary(1, "dir.v1\\FILE.DAT"));
    EXPECT_EQ(ReadFile("dir.v1/FILE.DAT"), Records({10}));
  }
}

// Many lines of every shape, so that lines straddle the input blocks and both ways of reading
// a line meet.
TEST_F(Conversion, LargeMixedInputsConvertExactly) {
  std::mt19937 random(99);
  std::string hex, dec;
  std::vector<int32_t> values;
  for (int i = 0; i < 300000; ++i) {
    const auto v = static_cast<int32_t>(random());
    values.push_back(v);
    char buffer[64];
    const char* end = random() % 3 == 0 ? "\r" : "\r\n";
    switch (random() % 4) {
      case 0: snprintf(buffer, sizeof buffer, "%08X%s", static_cast<unsigned>(v), end); break;
      case 1: snprintf(buffer, sizeof buffer, "%x%s", static_cast<unsigned>(v), end); break;
      case 2: snprintf(buffer, sizeof buffer, "0000000000%X%s", static_cast<unsigned>(v), end); break;
      default: snprintf(buffer, sizeof buffer, "@%d\r\n%X%s", v, static_cast<unsigned>(v), end); break;
    }
    hex += buffer;
    switch (random() % 4) {
      case 0: snprintf(buffer, sizeof buffer, "%d%s", v, end); break;
      case 1: snprintf(buffer, sizeof buffer, "   %+d%s", v, end); break;
      case 2:
        snprintf(buffer, sizeof buffer, "%s$%X%s", v < 0 ? "-" : "",
                 v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v), end);
        break;
      default:
        snprintf(buffer, sizeof buffer, "%s00000000000%u%s", v < 0 ? "-" : "",
                 v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v), end);
        break;
    }
    dec += buffer;
  }
  WriteFile("M.MEM", hex);
  WriteFile("M.DEC", dec);
  RunResult r = Run("hexpour", {"M.MEM"});
  EXPECT_EQ(r.out, Banner("hexpour") + Summary(values.size(), "M.DAT"));
  EXPECT_TRUE(ReadFile("M.DAT") == Records(values));
  r = Run("numpour", {"M.DEC"});
  EXPECT_EQ(r.out, Banner("numpour") + Summary(values.size(), "M.DAT"));
  EXPECT_TRUE(ReadFile("M.DAT") == Records(values));
}

// The records of the first input block fill the record block exactly at a chunk's end, and the
// last few lines, fewer than a chunk's look, go by the plain path behind them.
TEST_F(Conversion, RecordBlockFilledExactlyNearTheEnd) {
  const size_t blockLines = kRecordBlockSize / 4;
  for (const std::string program : {"hexpour", "numpour"}) {
    for (const std::string lineEnd : {"\r", "\r\n"}) {
      for (const size_t tail : {size_t{1}, size_t{2}, size_t{10}, size_t{39}}) {
        std::string bytes = "@" + std::string(254, 'x') + "\r";
        bytes.reserve(bytes.size() + (blockLines + tail) * 3);
        for (size_t i = 0; i < blockLines; ++i) bytes += "0" + lineEnd;
        for (size_t i = 0; i < tail; ++i) bytes += "5" + lineEnd;
        const std::string name = program == "hexpour" ? "R.MEM" : "R.DEC";
        WriteFile(name, bytes);
        const RunResult r = Run(program, {name});
        SCOPED_TRACE(program + " tail " + std::to_string(tail) + (lineEnd == "\r" ? " CR" : " CR LF"));
        EXPECT_EQ(r.out, Banner(program) + Summary(blockLines + tail, "R.DAT"));
        std::vector<int32_t> values(blockLines, 0);
        values.insert(values.end(), tail, 5);
        EXPECT_TRUE(ReadFile("R.DAT") == Records(values));
      }
    }
  }
}

// Another process turns the output name into a link to the input and back while the program
// runs: the input is never emptied, whichever the program finds.
TEST_F(Conversion, SameFileRefusalHoldsWhileTheNameChanges) {
  const std::string input = "1\r\n2\r\n";
  WriteFile("V.MEM", input);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string name = Path("V.DAT"), plain = Path(".plain"), link = Path(".link");
    for (bool toLink = true; !stop; toLink = !toLink) {
      if (toLink) {
        unlink(link.c_str());
        if (symlink("V.MEM", link.c_str()) == 0) rename(link.c_str(), name.c_str());
      } else {
        const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) close(fd);
        rename(plain.c_str(), name.c_str());
      }
    }
  });
  int run = 0;
  RunResult r;
  for (; run < 400; ++run) {
    r = Run("hexpour", {"V"});
    if ((r.status != 0 && r.status != 2) || ReadFile("V.MEM") != input) break;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(run, 400) << "run " << run << " ended with " << r.status << ": " << r.out;
  EXPECT_EQ(ReadFile("V.MEM"), input);
}

}  // namespace
