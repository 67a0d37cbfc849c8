// The shapes' own tests are looked at directly, in the words build, which every machine has.
#define FAST_LINE_ISA words
#include "converter/chunks/layer_words.h"
// The kernels over the layer just named.
#include "converter/chunks/chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "converter/chunks/builds.h"
#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "converter/variant.h"
#include "frame/value_record.h"

namespace {

struct Outcome {
  bool accepted;
  int32_t value;
  size_t taken;
  bool operator==(const Outcome&) const = default;
};

size_t ReadString(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<std::string*>(context);
  const size_t n = std::min(capacity, s.size());
  std::copy_n(s.data(), n, buffer);
  s.erase(0, n);
  return n;
}

// Each build's run of chunk functions is called for one chunk at a time (OneChunk).
using fast_line::ChunksFn;

// The first line a chunk function takes from `bytes` (padded with no further line end).
Outcome Fast(ChunksFn fast, const std::string& bytes) {
  std::string padded = bytes + std::string(fast_line::kChunkLook, '\x5a');
  unsigned char out[fast_line::kChunkRecordRoom];
  std::memset(out, 0x5a, sizeof out);
  const auto [taken, lines] = OneChunk(fast, reinterpret_cast<const unsigned char*>(padded.data()), out);
  if (taken == 0 || lines == 0) return {false, 0, 0};
  EXPECT_EQ(lines, 1u) << "one line only was given";
  return {true, LoadValueRecord(out), taken};
}

// Whole chunks of many lines: the plain path, line after line over the bytes the chunk
// function took, skips the same "@" lines and gives the same values.
void ExpectChunkAgreement(ChunksFn fast, const ConverterVariant& variant, const std::string& bytes) {
  std::string padded = bytes + std::string(fast_line::kChunkLook, '\x5a');
  unsigned char out[fast_line::kChunkRecordRoom];
  const auto [taken, lines] = OneChunk(fast, reinterpret_cast<const unsigned char*>(padded.data()), out);
  ASSERT_LE(taken, fast_line::kChunk + 1) << bytes;
  std::string rest = padded;
  std::vector<unsigned char> buffer(4096);
  InputBlock in{buffer.data(), buffer.size(), ReadString, &rest};
  size_t values = 0;
  while (in.Position < taken) {
    // A fast path that took bytes past a byte 26 would leave the plain path at the end here.
    ASSERT_FALSE(AtEnd(in)) << "the fast path took bytes the plain path never reads: "
                            << ::testing::PrintToString(bytes);
    const LineView line = ReadLine(in);
    if (line.Length != 0 && line.Text[0] == '@') continue;
    int32_t plain;
    ASSERT_TRUE(ParseLine(variant, line, plain)) << "line " << values << " of " << ::testing::PrintToString(bytes);
    ASSERT_LT(values, lines) << bytes;
    const int32_t value = LoadValueRecord(out + 4 * values++);
    ASSERT_EQ(value, plain) << "line " << values << " of " << ::testing::PrintToString(bytes);
  }
  ASSERT_EQ(in.Position, taken) << bytes;
  ASSERT_EQ(values, lines) << bytes;
}

// The chunk functions of every build this processor can run.
struct ChunkSet {
  ChunksFn hex;
  ChunksFn decimal;
};

std::vector<ChunkSet> ChunkSets() {
  std::vector<ChunkSet> sets;
  for (const ChunkBuild& build : ChunkBuilds())
    if (build.Usable()) sets.push_back({build.Functions->HexChunks, build.Functions->DecimalChunks});
  return sets;
}

// Whenever the fast path takes a line, the plain path takes the same bytes and gives the same
// value; the common shapes must actually be taken.
void ExpectAgreement(const std::string& bytes) {
  for (const ChunkSet& set : ChunkSets()) {
    ExpectChunkAgreement(set.hex, kHexpourVariant, bytes);
    ExpectChunkAgreement(set.decimal, kNumpourVariant, bytes);
  }
}

void ExpectAgreement(const std::string& line, const std::string& tail) { ExpectAgreement(line + tail); }

using namespace std::string_literals;
const std::string kTails[] = {"\r\n", "\r", "\r\r\n", "\r\n\n", "\n\r", "\x1a", "", " \r\n", "\0\r"s};

// The bytes where a byte test goes wrong first: each end of every digit range and the bytes just
// outside it, every byte with a meaning of its own, and each of these with bit 7 flipped (0x8D
// is no CR, 0xB0 no digit), for a test that ignores that bit.
std::string EdgeBytes() {
  std::string edges;
  for (const auto& [low, high] : {std::pair{'0', '9'}, {'a', 'f'}, {'A', 'F'}})
    edges += {static_cast<char>(low - 1), low, high, static_cast<char>(high + 1)};
  edges += "\r\n +-@$\x1a\t";
  for (size_t i = 0, n = edges.size(); i < n; ++i) edges += static_cast<char>(edges[i] ^ 0x80);
  return edges;
}

// What a sweep puts at every byte of a chunk: its own bytes, and the edge bytes.
std::string SweepBytes(const std::string& own) { return own + EdgeBytes(); }

TEST(FastLine, AgreesWithThePlainPathOnBoundaries) {
  const char* const lines[] = {
      "0",           "1",           "9",           "a",           "F",           "g",          "G",
      "@",           "12345678",    "123456789",   "FFFFFFFF",    "ffffffff",    "7FFFFFFF",   "80000000",
      "00000000",    "000000001",   "0000000000",  "100000000",   "268435456",   "268435455",  "2147483647",
      "2147483648",  "-2147483648", "-2147483649", "+2147483647", "+2147483648", "4294967295", "9999999999",
      "10000000000", "1000000000",  "-0",          "+0",          "-",           "+",          "$",
      "$1F",         "-$1",         " 5",          "5 ",          "\t5",         "1e3",        "1F",
      "0x1F",        "\xc1",        "1\xc1",       "99999999",    "-99999999",   "-999999999", "+-5",
      "--5",         "0000000042",
  };
  for (const char* line : lines)
    for (const std::string& tail : kTails) ExpectAgreement(line, tail);
}

TEST(FastLine, AgreesWithThePlainPathOnRandomLines) {
  std::mt19937 random(4242);
  const std::string alphabet = "0123456789abcdefABCDEFgG+-$ @\t\r\n\x1a\x80\xff";
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    const size_t n = random() % 13;
    for (size_t j = 0; j < n; ++j) {
      // Mostly digits, so that whole numbers of every length come up.
      line += random() % 4 != 0 ? alphabet[random() % 10] : alphabet[random() % alphabet.size()];
    }
    ExpectAgreement(line, kTails[random() % 6]);
  }
}

TEST(FastLine, ChunksOfManyLinesAgreeWithThePlainPath) {
  std::mt19937 random(7);
  const char* const pieces[] = {"0",    "7",    "12", "fF",   "-",        "+",          "$",
                                " ",    "  ",   "@",  "9",    "00000000", "2147483648", "\r",
                                "\r\n", "\r\n", "\n", "\x1a", "G",        "-$",         "4294967295"};
  for (int i = 0; i < 100000; ++i) {
    std::string bytes;
    while (bytes.size() < 70) bytes += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    ExpectAgreement(bytes);
  }
  // The common file: every line taken, up to the last CR in the first 64 bytes.
  std::string common;
  for (int i = 0; i < 8; ++i) common += "0123ABCD\r\n";
  for (const ChunkSet& set : ChunkSets()) {
    ExpectChunkAgreement(set.hex, kHexpourVariant, common);
    unsigned char out[fast_line::kChunkRecordRoom];
    const std::string padded = common + std::string(fast_line::kChunkLook, 'Z');
    const fast_line::Taken taken = OneChunk(set.hex, reinterpret_cast<const unsigned char*>(padded.data()), out);
    EXPECT_EQ(taken.Bytes, 60u);
    EXPECT_EQ(taken.Records, 6u);
  }
}

// Six 8-digit CR LF lines take a path of their own; one byte changed anywhere in them must
// either leave that path or give what the plain path gives.
TEST(FastLine, MemoryImageWordsAtEveryByte) {
  std::string words;
  for (int i = 0; i < 7; ++i) words += "0123abCD\r\n";
  const std::string padded = words + std::string(fast_line::kChunkLook, 'Z');
  const auto* bytes = reinterpret_cast<const unsigned char*>(padded.data());
  const fast_line::ChunkClasses classes = fast_line::Classify<true>(bytes);
  const fast_line::FixedShape* shape = fast_line::FixedShapeOf(bytes, classes, classes.Digit, 0, 8);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Width, 8u);
  for (size_t at = 0; at < 64; ++at) {
    for (const char c : SweepBytes("g0")) {
      std::string changed = words;
      changed[at] = c;
      for (const ChunkSet& set : ChunkSets()) ExpectChunkAgreement(set.hex, kHexpourVariant, changed);
    }
  }
}

// Runs of equal lines of every width, with CR or CR LF, with and without "$", in upper and
// lower case, take a path of their own; one byte changed anywhere in the chunk (a shape that
// changes, a bad line, a line end that moves) must leave it or give what the plain path gives.
TEST(FastLine, FixedWidthRunsAtEveryByte) {
  for (const std::string lead : {"", "$"}) {
    for (unsigned width = 1; width <= 9; ++width) {
      for (const std::string end : {"\r", "\r\n"}) {
        std::string runs;
        for (unsigned line = 0; runs.size() < 80; ++line) {
          runs += lead;
          for (unsigned d = 0; d < width; ++d) runs += "0123456789abcdefABCDEF"[(line * 7 + d * 3) % 22];
          runs += end;
        }
        for (size_t at = 0; at < 64; ++at) {
          for (const char c : SweepBytes("g0F")) {
            std::string changed = runs;
            changed[at] = c;
            ExpectAgreement(changed);
          }
        }
        ExpectAgreement(runs);
      }
    }
  }
}

// Chunks of plain lines of varying width are accepted or refused whole, on their masks; one
// byte changed anywhere in such a chunk (a stray byte, a sign out of place, a line without
// digits, a number grown too long or out of range, an "@" line that moves) must send it to the
// line-by-line path or give what the plain path gives.
TEST(FastLine, PlainChunksAtEveryByte) {
  const std::vector<std::string> tables[] = {
      {"0", "17", "255", "3", "99", "128", "4", "200", "61", "7", "250", "12", "1", "0", "42", "9"},
      {"-7", "+12", "  5", " -300", "99999", "  -99999", "0", "+0", "-0", "1234567", "-8", "  +44"},
      {"2147483647", "-2147483648", "999999999", "-1000000000", "12", "4294967295", "100000000", "0000000001"},
      {"12345678", "-87654321", "1", "22", "333", "4444", "55555", "666666", "7777777"},
      {"6e789e6a", "000000F88BB8", "53", "@00000011", "c5", "f3b", "@", "8e", "0000000000001", "FFFFFFFF"},
      {"1", "@1", "ab", "@", "00000000000000000", "123456789", "cafe", "0", "@@"},
  };
  for (const auto& table : tables) {
    for (const std::string end : {"\r", "\r\n"}) {
      std::string lines;
      for (size_t i = 0; lines.size() < 80; ++i) lines += table[i % table.size()] + end;
      ExpectAgreement(lines);
      for (size_t at = 0; at < 64; ++at) {
        for (const char c : SweepBytes("a09")) {
          std::string changed = lines;
          changed[at] = c;
          ExpectAgreement(changed);
        }
      }
    }
  }
}

TEST(FastLine, TakesTheCommonShapes) {
  const struct {
    const char* bytes;
    int32_t hex;
    size_t taken;
  } shapes[] = {
      {"0000001F\r\n", 31, 10}, {"12345678\r\n", 0x12345678, 10}, {"fFfFfFfF\r", -1, 9},
      {"7\r\n", 7, 3},          {"80000000\r\n", INT32_MIN, 10},
  };
  for (const auto& s : shapes) {
    for (const ChunkSet& set : ChunkSets()) {
      const Outcome hex = Fast(set.hex, s.bytes);
      EXPECT_TRUE(hex.accepted) << s.bytes;
      EXPECT_EQ(hex.value, s.hex) << s.bytes;
      EXPECT_EQ(hex.taken, s.taken) << s.bytes;
    }
  }
  const char* const decimals[] = {"-2147483648\r\n", "+2147483647\r\n", "0\r\n", "-1\r", "1234567890\r\n", "  -12\r\n"};
  for (const char* d : decimals) {
    for (const ChunkSet& set : ChunkSets()) EXPECT_TRUE(Fast(set.decimal, d).accepted) << d;
  }
}

}  // namespace
