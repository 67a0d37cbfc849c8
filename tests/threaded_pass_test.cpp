// The threaded pass against the single pass: the same records, count and bad line for every line
// rule met at every cut between blocks, for every chunk set and both programs. Blocks of a few
// hundred bytes and reads of a few bytes put a span's edge on every byte of the cases.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "converter/line_reader.h"
#include "converter/threaded_pass.h"
#include "loop_harness.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The smallest block the pass reads into has a line's look and one byte more.
constexpr size_t kCapacities[] = {kLineLook + 1, kLineLook + 37, 2 * kLineLook + 5, 1200};
constexpr size_t kReadSizes[] = {1, 5, 255, 257, 100000};

// The threaded pass reads as the single pass does, read for read; past a bad line or byte 26, where
// the single pass stops, it may have read on.
void ExpectSameReads(const std::string& bytes, const LoopOutcome& spans, const LoopOutcome& single,
                     const std::string& what) {
  ASSERT_GE(spans.reads.size(), single.reads.size()) << what;
  if (!single.bad && bytes.find('\x1a') == std::string::npos) {
    ASSERT_EQ(spans.reads.size(), single.reads.size()) << what;
  }
  for (size_t i = 0; i < single.reads.size(); ++i) ASSERT_EQ(spans.reads[i], single.reads[i]) << what << ", read " << i;
}

void ExpectSameAsSinglePass(const ConverterVariant& variant, const std::string& bytes, const std::string& what) {
  const LoopOutcome single = PlainOutcome(variant, bytes);
  for (const LoopKind& loop : Loops(variant)) {
    for (const size_t capacity : kCapacities) {
      for (const size_t readSize : kReadSizes) {
        if (readSize > capacity && readSize != kReadSizes[std::size(kReadSizes) - 1]) continue;
        const unsigned workers = readSize % 2 == 0 ? 2 : 3;
        const std::string where = what + ", " + loop.name + ", blocks of " + std::to_string(capacity) +
                                  ", reads of " + std::to_string(readSize) + ", " + std::to_string(workers) +
                                  " workers";
        const LoopOutcome spans = loop.runSpans(bytes, readSize, capacity, workers);
        ASSERT_EQ(spans, single) << where;
        ExpectSameReads(bytes, spans, loop.run(bytes, readSize, capacity), where);
      }
    }
  }
}

TEST(ThreadedPass, EveryLineRuleAtEveryCut) {
  const std::string words = Repeat("0000001F\r\n", 30);  // 300 bytes: more than the smallest block
  const std::string decimals = Repeat("-1234567\r\n", 30);
  const std::string longAt(600, '@');
  const struct {
    const char* what;
    std::string hex, decimal;
  } cases[] = {
      {"CR LF lines", words, decimals},
      {"CR alone", Repeat("7\r", 200), Repeat("-7\r", 150)},
      {"a bad line in the middle", words + "ZZ\r\n" + words, decimals + "5 \r\n" + decimals},
      {"a bad line first", "G\r\n" + words, "x\r\n" + decimals},
      {"a bad line last, no line end", words + "1G", decimals + "1x"},
      {"an empty line", words + "\r\r" + words, decimals + "\r\n\r\n" + decimals},
      {"an LF alone is a character", words + "1F\n2A\r\n" + words, decimals + "12\n34\r\n" + decimals},
      {"byte 26 ends the input", words + "\x1a" + words, decimals + "\x1a" + decimals},
      {"byte 26 after a CR", words + "1F\r\x1a\n" + words, decimals + "12\r\x1a" + decimals},
      {"byte 26 inside a long line", words + std::string(400, '1') + "\x1a" + words,
       decimals + std::string(400, '1') + "\x1a" + decimals},
      {"@ lines of every kind", words + "@\r\n" + std::string(255, '@') + "\r\n" + longAt + "\r" + words,
       decimals + "@x\r" + std::string(256, '@') + "\r\n" + longAt + "\r\n" + decimals},
      {"an @ line to the end", words + longAt, decimals + longAt},
      {"an @ line cut by byte 26", words + longAt + "\x1a" + words, decimals + longAt + "\x1a" + decimals},
      {"a long number line", words + std::string(300, '1') + "\r\n" + words,
       decimals + std::string(300, '1') + "\r\n" + decimals},
      // The longest line each program takes: 254 characters and its "$", and 255.
      {"the longest line that fits", words + std::string(253, ' ') + "F\r\n" + words,
       decimals + std::string(254, ' ') + "7\r\n" + decimals},
      {"one character more", words + std::string(254, ' ') + "F\r\n" + words,
       decimals + std::string(255, ' ') + "7\r\n" + decimals},
      {"the last line without its end", words + "12", decimals + "12"},
      {"the last line ending in CR", words + "12\r", decimals + "12\r"},
      {"nothing", "", ""},
      {"one empty line", "\r\n", "\r\n"},
  };
  for (const auto& c : cases) {
    ExpectSameAsSinglePass(kHexpourVariant, c.hex, c.what);
    ExpectSameAsSinglePass(kNumpourVariant, c.decimal, c.what);
  }
}

// Lines drawn from every rule at random, with line ends of every kind.
std::string RandomLines(std::mt19937& random, bool hex) {
  static const char* const kHexTexts[] = {"1F", "0000001F", "ffffffff", "  -7", "+$10", "@", "@@@@", "G", "",
                                          "123456789", "7"};
  static const char* const kDecimalTexts[] = {"42", "-2147483648", "2147483648", "  +9", "$FF", "@skip", "", "x",
                                              "0", "-1234567", "1"};
  const char* const* texts = hex ? kHexTexts : kDecimalTexts;
  std::string bytes;
  const size_t lines = random() % 200;
  for (size_t i = 0; i < lines; ++i) {
    const auto pick = random() % 100;
    if (pick < 3) {
      bytes += std::string(200 + random() % 400, pick == 0 ? '@' : '1');  // a line longer than the look
    } else if (pick < 4) {
      bytes += '\x1a';
    } else {
      bytes += texts[random() % 11];
    }
    const auto end = random() % 10;
    bytes += end < 6 ? "\r\n" : end < 9 ? "\r" : "\n";
  }
  return bytes;
}

TEST(ThreadedPass, RandomLinesAtRandomCuts) {
  std::mt19937 random(20261222u);
  for (int round = 0; round < 300; ++round) {
    const bool hex = round % 2 == 0;
    const ConverterVariant& variant = hex ? kHexpourVariant : kNumpourVariant;
    std::string bytes = RandomLines(random, hex);
    // Most rounds run past the first bad line's stop only when it has none: drop some.
    if (round % 3 != 0) {
      for (char& c : bytes) {
        if (c == 'G' || c == 'x' || c == '\x1a') c = '7';
      }
    }
    const LoopOutcome single = PlainOutcome(variant, bytes);
    for (const LoopKind& loop : Loops(variant)) {
      const size_t capacity = kLineLook + 1 + random() % 700;
      const size_t readSize = 1 + random() % (capacity + 50);
      const auto workers = static_cast<unsigned>(2 + random() % 4);
      const std::string where = "round " + std::to_string(round) + ", " + loop.name + ", blocks of " +
                                std::to_string(capacity) + ", reads of " + std::to_string(readSize);
      const LoopOutcome spans = loop.runSpans(bytes, readSize, capacity, workers);
      ASSERT_EQ(spans, single) << where;
      ExpectSameReads(bytes, spans, loop.run(bytes, readSize, capacity), where);
    }
  }
}

TEST(ThreadedPass, WorkerCountFromTheEnvironment) {
  const struct {
    const char* setting;
    unsigned usable, wanted;
  } cases[] = {
      {nullptr, 15, kDefaultWorkerCap}, {nullptr, 2, 2},  {"", 4, 4},    {"1", 15, 1},     {"2", 15, 2},
      {"64", 2, 64},                    {"65", 4, 4},     {"0", 3, 3},   {"-2", 3, 3},     {"4x", 6, 6},
      {" 4", 6, 6},                     {"99999999999999", 5, 5},        {nullptr, 1, 1},  {"007", 15, 7},
      {"640", 3, 3},                    {"6400", 3, 3},   {"0640", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WorkersWanted(c.setting, c.usable), c.wanted) << (c.setting ? c.setting : "(unset)") << ", " << c.usable;
  }
}

// A memory limit keeps the workers' memory at half the room it leaves, at most.
TEST(ThreadedPass, WorkerCountInAMemoryLimit) {
  const size_t each = WorkerBytes(256 << 10);
  EXPECT_GT(each, size_t{3} * (256 << 10));  // two blocks and their records' room, at least
  EXPECT_LT(each, size_t{2} << 20);
  EXPECT_EQ(WorkersInRoom(8, 0, each), 0u);
  EXPECT_EQ(WorkersInRoom(8, 4 * each - 1, each), 1u);
  EXPECT_EQ(WorkersInRoom(8, 4 * each, each), 2u);
  EXPECT_EQ(WorkersInRoom(8, 15 * each, each), 7u);
  EXPECT_EQ(WorkersInRoom(8, uint64_t{1} << 40, each), 8u);
  EXPECT_EQ(WorkersInRoom(64, uint64_t{32} << 20, each), static_cast<unsigned>((uint64_t{16} << 20) / each));
}

}  // namespace
