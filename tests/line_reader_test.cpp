#include "converter/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// A source that hands out its bytes in reads of the sizes given, then one byte at a time.
struct SplitSource {
  const std::string* bytes;
  std::vector<size_t> sizes;
  size_t offset = 0;
  size_t next = 0;
};

size_t ReadSplit(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<SplitSource*>(context);
  // A size is used up even when the room cuts it short: sizes {300} with room for 10 give 10
  // bytes, then 1 per read. Once the bytes run out the minimum is 0, the only sign of the end the
  // reader gets.
  size_t want = s.next < s.sizes.size() ? s.sizes[s.next++] : 1;
  want = std::min({want, capacity, s.bytes->size() - s.offset});
  std::copy_n(s.bytes->data() + s.offset, want, buffer);
  s.offset += want;
  return want;
}

struct Line {
  std::string text;
  bool cut;
  bool operator==(const Line&) const = default;
};

std::vector<Line> ReadAll(const std::string& bytes, std::vector<size_t> sizes, size_t capacity) {
  std::vector<unsigned char> buffer(capacity);
  SplitSource source{&bytes, std::move(sizes)};
  InputBlock in{buffer.data(), capacity, ReadSplit, &source};
  std::vector<Line> lines;
  while (!AtEnd(in)) {
    const LineView v = ReadLine(in);
    // The text is copied because the buffer dies with this call; cut is kept so that a shortened
    // line never equals a whole one with the same text.
    lines.push_back({std::string(reinterpret_cast<const char*>(v.Text), v.Length), v.Cut});
  }
  return lines;
}

constexpr size_t kSmallest = kLineLook + 1;  // block boundaries fall as often as possible
constexpr size_t kLarge = 4096;

// Every way of cutting `bytes` into reads, for short inputs; every one or two cut points for
// longer ones.
std::vector<std::vector<size_t>> Splits(size_t n) {
  std::vector<std::vector<size_t>> all;
  if (n <= 14) {
    // Bit i set means a cut after byte i + 1: n = 4 with mask 2 gives {2, 2}. For n = 0 the single
    // mask still yields {1}, so sizes[0] in ExpectLines exists for empty input too.
    for (uint32_t mask = 0; mask < (1u << (n > 0 ? n - 1 : 0)); ++mask) {
      std::vector<size_t> sizes;
      size_t run = 1;
      for (size_t i = 0; i + 1 < n; ++i) {
        if (mask & (1u << i)) {
          sizes.push_back(run);
          run = 1;
        } else {
          ++run;
        }
      }
      sizes.push_back(run);
      all.push_back(sizes);
    }
    return all;
  }
  for (size_t a = 1; a < n; ++a) {
    all.push_back({a, n - a});
    // The second cut moves in steps of 7, which limits the number of runs: n = 15 with a = 1 gives
    // {1, 1, 13} and {1, 8, 6}.
    for (size_t b = a + 1; b < n; b += 7) all.push_back({a, b - a, n - b});
  }
  return all;
}

void ExpectLines(const std::string& bytes, const std::vector<Line>& expected) {
  EXPECT_EQ(ReadAll(bytes, {bytes.size()}, kLarge), expected) << "in one read";
  for (const auto& sizes : Splits(bytes.size())) {
    for (size_t capacity : {kSmallest, kLarge}) {
      ASSERT_EQ(ReadAll(bytes, sizes, capacity), expected)
          << "split into " << sizes.size() << " reads, first " << sizes[0] << ", capacity " << capacity;
    }
  }
}

const std::string k300(300, 'x');
const std::string k255(255, 'y');

TEST(LineReader, LineEndsOfTheCommonConventions) {
  ExpectLines("12\r\n34\r\n", {{"12", false}, {"34", false}});
  ExpectLines("12\r\n34", {{"12", false}, {"34", false}});
  ExpectLines("12\r34\r", {{"12", false}, {"34", false}});
  ExpectLines("12\n34\n", {{"12\n34\n", false}});  // LF alone is no line end
  ExpectLines("12\n\r\n34", {{"12\n", false}, {"34", false}});
  // One LF right after a CR belongs to that line end. So the second CR here closes an empty line,
  // and in the next case the second LF is text of the following line.
  ExpectLines("1\r\r\n2", {{"1", false}, {"", false}, {"2", false}});
  ExpectLines("1\r\n\n2", {{"1", false}, {"\n2", false}});
  ExpectLines("12\r\n\r\n", {{"12", false}, {"", false}});
  ExpectLines(" 1F\t\r\n", {{" 1F\t", false}});
  ExpectLines(std::string("a\0b\r", 4), {{std::string("a\0b", 3), false}});
}

TEST(LineReader, EndOfFileMarkEndsTheInput) {
  ExpectLines("", {});
  // The literal is broken after the mark because a hex escape would also take in the digits 1 and
  // 2.
  ExpectLines(
      "\x1a"
      "12\r\n",
      {});
  ExpectLines(
      "12\x1a"
      "34\r\n",
      {{"12", false}});
  ExpectLines(
      "12\r\n\x1a"
      "34\r\n",
      {{"12", false}});
  ExpectLines(
      "12\r\x1a"
      "\n34",
      {{"12", false}});
}

TEST(LineReader, LongLinesAreCutAt255) {
  ExpectLines(k300 + "\r\n7", {{k300.substr(0, 255), true}, {"7", false}});
  ExpectLines(k255 + "\r\n", {{k255, false}});
  ExpectLines(k255, {{k255, false}});
  ExpectLines(k255 +
                  "\x1a"
                  "z",
              {{k255, false}});
  // The 256th character is what sets the flag; the same 255 without it count as a whole line
  // above.
  ExpectLines(k255 + "z\r\n1", {{k255, true}, {"1", false}});
  ExpectLines(k300 +
                  "\x1a"
                  "\r\n7",
              {{k300.substr(0, 255), true}});  // the mark in the rest still ends it
  ExpectLines(k300 + "\r" + k300 + "\r\n", {{k300.substr(0, 255), true}, {k300.substr(0, 255), true}});
}

TEST(LineReader, RandomBytesDoNotDependOnReadSizes) {
  std::mt19937 random(20261221);
  const char alphabet[] = {'\r', '\n', '\x1a', '0', 'a', '@', ' ', '\0', '\xff'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const size_t n = random() % 900;
    for (size_t i = 0; i < n; ++i) {
      // Long runs of one character make cut lines likely.
      bytes += random() % 50 == 0 ? std::string(random() % 400, 'q') : std::string(1, alphabet[random() % 9]);
    }
    // This run is a reference, not a known answer: the test shows that splits agree, while the
    // right contents rest on the ExpectLines cases.
    const auto whole = ReadAll(bytes, {bytes.size()}, kLarge);
    for (int s = 0; s < 20; ++s) {
      std::vector<size_t> sizes;
      for (size_t left = bytes.size(); left > 0;) {
        const size_t take = std::min<size_t>(left, 1 + random() % 300);
        sizes.push_back(take);
        left -= take;
      }
      ASSERT_EQ(ReadAll(bytes, sizes, kSmallest), whole) << "round " << round;
    }
  }
}

// The source is read again only once every line that has arrived whole was taken: a source
// that pauses (a pipe) never holds back a line it already gave.
struct WatchedSource {
  const std::string* bytes;
  std::vector<size_t> sizes;
  size_t offset = 0;
  size_t next = 0;
  size_t linesTaken = 0;
};

size_t ReadWatched(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<WatchedSource*>(context);
  // Every line below is short, with no byte 26: each CR given so far ends a line.
  const auto crs =
      static_cast<size_t>(std::count(s.bytes->begin(), s.bytes->begin() + static_cast<long>(s.offset), '\r'));
  // With "1\r22" given, one CR is out, so line "1" must be taken before the next read. This holds
  // even if the CR was the last byte given: the reader may not wait to see whether an LF follows.
  // EXPECT is used because ASSERT cannot return from a function with a result.
  EXPECT_EQ(s.linesTaken, crs) << "read again at " << s.offset << " with a whole line held";
  size_t want = s.next < s.sizes.size() ? s.sizes[s.next++] : 1;
  want = std::min({want, capacity, s.bytes->size() - s.offset});
  std::copy_n(s.bytes->data() + s.offset, want, buffer);
  s.offset += want;
  return want;
}

TEST(LineReader, ReadsOnlyWhenNoWholeLineIsHeld) {
  std::mt19937 random(11);
  const char* const pieces[] = {"1", "22", "@x", " ", "\r", "\r\n", "\n"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    while (bytes.size() < 400) bytes += pieces[random() % 7];
    WatchedSource source{&bytes, {}};
    for (size_t left = bytes.size(); left > 0;) {
      const size_t take = std::min<size_t>(left, 1 + random() % 40);
      source.sizes.push_back(take);
      left -= take;
    }
    std::vector<unsigned char> buffer(kLarge);
    InputBlock in{buffer.data(), buffer.size(), ReadWatched, &source};
    while (!AtEnd(in)) {
      (void)ReadLine(in);
      ++source.linesTaken;
    }
    // The callback only records its failure, so the round is stopped and named here.
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
}

// A source that hands out its bytes in reads of sizes from a fixed seed, one size a read
// whatever is asked, and keeps what each read asked for.
struct RandomSource {
  const std::string* bytes;
  std::mt19937 random;
  size_t offset = 0;
  std::vector<size_t> asked;

  size_t Give(unsigned char* buffer, size_t capacity) {
    asked.push_back(capacity);
    const size_t got = std::min<size_t>({1 + random() % 600, capacity, bytes->size() - offset});
    std::copy_n(bytes->data() + offset, got, buffer);
    offset += got;
    return got;
  }
};

int ReadRandom(void* context, unsigned char* buffer, size_t capacity, size_t& got) {
  got = static_cast<RandomSource*>(context)->Give(buffer, capacity);
  return 0;
}

size_t ReadRandomBlock(void* context, unsigned char* buffer, size_t capacity) {
  return static_cast<RandomSource*>(context)->Give(buffer, capacity);
}

// The lines of `bytes` as the spans CutSpan cuts them into give them, each span read alone.
std::vector<Line> ReadSpans(const std::string& bytes, size_t capacity, uint32_t seed, std::vector<size_t>& asked) {
  std::vector<unsigned char> buffer(capacity);
  RandomSource source{&bytes, std::mt19937(seed), 0, {}};
  SpanCarry carry;
  std::vector<Line> lines;
  for (;;) {
    SpanCut cut;
    while (!CutSpan(carry, buffer.data(), capacity, ReadRandom, &source, cut)) {
    }
    InputBlock in{buffer.data(), capacity, nullptr, nullptr};
    in.Position = cut.Begin;
    in.End = cut.End;
    in.Drained = true;
    while (!AtEnd(in)) {
      const LineView v = ReadLine(in);
      lines.push_back({std::string(reinterpret_cast<const char*>(v.Text), v.Length), v.Cut});
    }
    if (cut.Last || in.Position != in.End) {  // the end, or byte 26
      asked = source.asked;
      return lines;
    }
  }
}

// The single pass over the same source: its lines, and what its reads asked for.
std::vector<Line> ReadWhole(const std::string& bytes, size_t capacity, uint32_t seed, std::vector<size_t>& asked) {
  std::vector<unsigned char> buffer(capacity);
  RandomSource source{&bytes, std::mt19937(seed), 0, {}};
  InputBlock in{buffer.data(), capacity, ReadRandomBlock, &source};
  std::vector<Line> lines;
  while (!AtEnd(in)) {
    const LineView v = ReadLine(in);
    lines.push_back({std::string(reinterpret_cast<const char*>(v.Text), v.Length), v.Cut});
  }
  asked = source.asked;
  return lines;
}

// The spans' lines are the single pass's, and so are the reads, in order and size: every line
// end at every cut, lines around and over the look, byte 26 anywhere; no thread in the way.
TEST(LineReader, SpansCutBlockByBlockGiveTheSameLines) {
  std::mt19937 random(5);
  const char alphabet[] = {'1', '2', 'A', ' ', '@', '\r', '\n', '\r', 'x'};
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const size_t pieces = random() % 40;
    for (size_t i = 0; i < pieces; ++i) {
      const auto pick = random() % 100;
      if (pick < 8) {
        bytes.append(200 + random() % 700, static_cast<char>('0' + random() % 10));  // near and over the look
      } else if (pick < 10) {
        bytes += '\x1a';
      } else if (pick < 20) {
        bytes += "\r\n";
      } else {
        bytes.append(1 + random() % 12, alphabet[random() % sizeof alphabet]);
      }
    }
    const size_t capacity = kSmallest + random() % 700;
    SCOPED_TRACE("round " + std::to_string(round) + ", blocks of " + std::to_string(capacity));
    const auto seed = static_cast<uint32_t>(random());
    std::vector<size_t> spanReads, singleReads;
    ASSERT_EQ(ReadSpans(bytes, capacity, seed, spanReads), ReadWhole(bytes, capacity, seed, singleReads));
    // The spans' reads go on behind a byte 26 that lies before a block's last line end.
    if (bytes.find('\x1a') == std::string::npos) {
      ASSERT_EQ(spanReads, singleReads);
    }
  }
}

}  // namespace
