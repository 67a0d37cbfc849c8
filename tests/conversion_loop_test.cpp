// The per-line loop hands over between the fast path and the plain path at every kind of line
// the fast path leaves alone, on inputs longer than a chunk, for every chunk set and both programs.
#include <gtest/gtest.h>

#include <string>

#include "converter/chunks/builds.h"
#include "frame/value_record.h"
#include "loop_harness.h"

namespace {

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ConversionLoop, HandsOverToThePlainPathAndBack) {
  const std::string words = Repeat("0000001F\r\n", 20);  // 200 bytes: three chunks and more
  const std::string decimals = Repeat("-1234567\r\n", 20);
  const struct {
    const char* what;
    std::string hex, decimal;
    uint64_t lines;  // as the plain path counts them
    bool bad;
  } cases[] = {
      {"a bad line", words + "ZZ\r\n" + words, decimals + "5 \r\n" + decimals, 21, true},
      {"a cut line", words + std::string(300, '1') + "\r\n" + words,
       decimals + std::string(300, '1') + "\r\n" + decimals, 21, true},
      {"byte 26", words + "\x1a" + words, decimals + "\x1a" + decimals, 20, false},
      {"@ lines", words + "@" + std::string(100, 'z') + "\r\n" + words, decimals + "@x\r" + decimals, 40, false},
      {"a long number", words + "000000000000000042\r\n" + words, decimals + "+000000000000000042\r\n" + decimals, 41,
       false},
      {"CR alone", Repeat("7\r", 100) + words, Repeat("7\r", 100) + decimals, 120, false},
      {"no line end at the end", words + "12", decimals + "12", 21, false},
  };
  for (const auto& c : cases) {
    // Every place of the shape against the 64-byte chunks: a CR at byte 63 with its LF at 64
    // among them.
    for (size_t lead = 0; lead < 10; ++lead) {
      std::string skip(lead + 2, 'x');  // an "@" line of lead + 2 bytes in front
      skip.front() = '@';
      skip.back() = '\r';
      for (const ConverterVariant* variant : {&kHexpourVariant, &kNumpourVariant}) {
        const std::string bytes = skip + (variant == &kHexpourVariant ? c.hex : c.decimal);
        const LoopOutcome plain = PlainOutcome(*variant, bytes);
        ASSERT_EQ(plain.lines, c.lines) << c.what;
        ASSERT_EQ(plain.bad, c.bad) << c.what;
        for (const LoopKind& loop : Loops(*variant)) {
          for (const size_t readSize : {bytes.size(), size_t{61}, size_t{7}}) {
            EXPECT_EQ(loop.run(bytes, readSize, 4096), plain)
                << c.what << ", " << loop.name << ", lead " << lead << ", reads of " << readSize;
          }
        }
      }
    }
  }
}

// Inputs of every length up to a few chunks' looks, so that the end of the input meets every
// byte of a look: a run that reads past what it was given, or is given less than its look,
// meets the harness's guard page.
TEST(ConversionLoop, EveryInputLengthAroundTheLook) {
  const std::string shapes[] = {"0000001F\r\n", "FF\r\n", "7\r", "-1234567\r\n", "42\r", "  -99999\r\n"};
  for (const std::string& shape : shapes) {
    const std::string lines = Repeat(shape, 3 * fast_line::kChunkLook);
    for (const ConverterVariant* variant : {&kHexpourVariant, &kNumpourVariant}) {
      const std::vector<LoopKind> loops = Loops(*variant);
      for (size_t length = 1; length <= 3 * fast_line::kChunkLook; ++length) {
        const std::string bytes = lines.substr(0, length);
        const LoopOutcome plain = PlainOutcome(*variant, bytes);
        for (const LoopKind& loop : loops) {
          ASSERT_EQ(loop.run(bytes, bytes.size(), 4096), plain) << loop.name << ", " << length << " bytes of " << shape;
        }
      }
    }
  }
}

// Every build this processor can run takes the common shapes, a chunk at a time.
TEST(ConversionLoop, EveryChunkSetTakesTheCommonShapes) {
  const struct {
    std::string bytes;
    bool hex;
    size_t taken, lines;
  } shapes[] = {
      {Repeat("0123abCD\r\n", 8), true, 60, 6},  // memory-image words: six a chunk
      {Repeat("7\r", 40), true, 64, 32},         {Repeat("FF\r\n", 20), true, 64, 16},
      {Repeat("-1234567\r\n", 8), false, 60, 6}, {Repeat("42\r", 30), false, 63, 21},
  };
  for (const ChunkBuild& build : ChunkBuilds()) {
    if (!build.Usable()) continue;
    for (const auto& s : shapes) {
      const std::string padded = s.bytes + std::string(fast_line::kChunkLook, 'Z');
      unsigned char out[fast_line::kChunkRecordRoom];
      const fast_line::ChunksFn run = s.hex ? build.Functions->HexChunks : build.Functions->DecimalChunks;
      const fast_line::Taken taken = OneChunk(run, reinterpret_cast<const unsigned char*>(padded.data()), out);
      EXPECT_EQ(taken.Bytes, s.taken) << build.Name << " " << s.bytes.substr(0, 12);
      EXPECT_EQ(taken.Records, s.lines) << build.Name << " " << s.bytes.substr(0, 12);
    }
  }
}

}  // namespace
