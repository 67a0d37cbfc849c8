// Failed operations and the run-time failure report, on real files.
#include <sys/stat.h>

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

// The file-size limit strikes in the middle of a record: the file is cut back to whole ones.
TEST_F(Failure, FullDiskWhileWritingRecords) {
  WriteFile("BIG.MEM", ManyLines(200000));
  RunOptions o;
  o.fileSizeLimit = 100002;
  const RunResult r = Run("hexpour", {"BIG"}, o);
  EXPECT_EQ(r.out, Banner("hexpour") + "Runtime error 101 at 0000:02C6.\r\n");
  EXPECT_EQ(r.status, 101);
  const std::string out = ReadFile("BIG.DAT");
  EXPECT_EQ(out.size(), 100000u);
  EXPECT_TRUE(out == Records(ManyValues(25000)));
}

TEST_F(Failure, ReadOnlyOutputIsAccessDenied) {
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
