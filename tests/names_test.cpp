/*
 * Pins down how a given file name is split and completed into an input and an output name.
 * HasExtension and BaseName are checked alone first, then DeriveNames, whose results must agree
 * with both rules. Tables hold the cases, with some rows depending on the host's path separators.
 */
#include <gtest/gtest.h>

#include <string>

#include "converter/driver.h"
#include "converter/variant.h"

namespace {

TEST(Names, HasExtensionLooksAtTheFileNamePartOnly) {
  const struct {
    const char* name;
    bool has;
  } cases[] = {
    {"FILE.TXT", true},
    {"FILE.", true},
    {"A.B.C", true},
    {".X", false},  // a "." in front is no extension
    {".X.Y", true},
    {"X", false},
    {"", false},
    {".", false},
    {"dir.v1/FILE", false},  // the "." is in the directory part
    {"../DATA/X.MEM", true},
    {"a/.X", false},
    {"dir/", false},
#if defined(_WIN32)
    {"C:\\DIR.V1\\FILE", false},  // "\" and ":" separate too
    {"C:.X", false},
    {"C:X.Y", true},
#else
    {"C:\\DIR.V1\\FILE", true},  // "\" is an ordinary character on this host
#endif
  };
  // EXPECT lets the remaining rows run after a mismatch, and the printed name tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(HasExtension(c.name), c.has) << c.name;
}

TEST(Names, BaseNameKeepsTheDirectoryAndCutsAtTheFirstDot) {
  EXPECT_EQ(BaseName("test.txt"), "test");
  EXPECT_EQ(BaseName("A.B.C"), "A");
  EXPECT_EQ(BaseName("FILE."), "FILE");
  EXPECT_EQ(BaseName("../DATA/X.MEM"), "../DATA/X");
  EXPECT_EQ(BaseName("dir.v1/x.y.z"), "dir.v1/x");
  // A leading dot counts as the first dot here, leaving only the directory, although HasExtension
  // does not take it for an extension.
  EXPECT_EQ(BaseName("d/.X.Y"), "d/");
}

TEST(Names, DerivedInputAndOutputNames) {
  const struct {
    const ConverterVariant* variant;
    const char* given;
    const char* in;
    const char* out;
  } cases[] = {
    {&kHexpourVariant, "TEST", "TEST.MEM", "TEST.DAT"},
    {&kNumpourVariant, "TEST", "TEST.DEC", "TEST.DAT"},
    {&kHexpourVariant, "test.txt", "test.txt", "test.DAT"},
    {&kHexpourVariant, "FILE.", "FILE.", "FILE.DAT"},
    {&kHexpourVariant, "A.B.C", "A.B.C", "A.DAT"},
    {&kHexpourVariant, ".X", ".X.MEM", ".X.DAT"},
    {&kNumpourVariant, ".X", ".X.DEC", ".X.DAT"},
    {&kHexpourVariant, "../DATA/X.MEM", "../DATA/X.MEM", "../DATA/X.DAT"},
    {&kHexpourVariant, "dir.v1/FILE", "dir.v1/FILE.MEM", "dir.v1/FILE.DAT"},
    {&kHexpourVariant, "a/.X", "a/.X.MEM", "a/.X.DAT"},
    {&kHexpourVariant, "X.DAT", "X.DAT", "X.DAT"},
    {&kNumpourVariant, "/?", "/?.DEC", "/?.DAT"},
    {&kHexpourVariant, "-h", "-h.MEM", "-h.DAT"},
#if defined(_WIN32)
    {&kHexpourVariant, "C:\\DIR.V1\\FILE", "C:\\DIR.V1\\FILE.MEM", "C:\\DIR.V1\\FILE.DAT"},
    {&kHexpourVariant, "..\\DATA\\X.MEM", "..\\DATA\\X.MEM", "..\\DATA\\X.DAT"},
    {&kNumpourVariant, "C:T", "C:T.DEC", "C:T.DAT"},
#endif
  };
  // The variant decides only the extension added to an input name that has none. The output
  // replaces an existing extension from the first dot, so A.B.C gives A.DAT, but .X has none and
  // keeps its whole name as .X.DAT.
  for (const auto& c : cases) {
    const FileNames names = DeriveNames(c.given, *c.variant);
    EXPECT_EQ(names.In, c.in) << c.given;
    EXPECT_EQ(names.Out, c.out) << c.given;
  }
}

TEST(Names, LongNamesAreNotCut) {
  // At 300 characters the name would not fit a string limited to 255, where the added extension
  // would be lost as well.
  const FileNames names = DeriveNames(std::string(300, 'n'), kHexpourVariant);
  EXPECT_EQ(names.In, std::string(300, 'n') + ".MEM");
  EXPECT_EQ(names.Out, std::string(300, 'n') + ".DAT");
}

}  // namespace
