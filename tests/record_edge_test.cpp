// Built with a record block of a few records, so that its edge meets every position of the last
// chunks and of the end of the input.
#include <gtest/gtest.h>

#include <string>

#include "frame/records.h"
#include "frame/value_record.h"
#include "loop_harness.h"

namespace {

static_assert(kRecordBlockSize <= 1024, "this test is built with a small record block");

std::string Records(const std::vector<int32_t>& values) {
  std::string bytes(4 * values.size(), '\0');
  for (size_t i = 0; i < values.size(); ++i)
    StoreValueRecord(reinterpret_cast<unsigned char*>(&bytes[4 * i]), values[i]);
  return bytes;
}

TEST(RecordBlockEdge, EveryFillPositionGivesEveryRecord) {
  const size_t blockRecords = kRecordBlockSize / 4;
  const struct {
    const char* line;
    int32_t hex;
    int32_t decimal;
  } shapes[] = {{"7", 7, 7}, {"12345678", 0x12345678, 12345678}};
  for (const ConverterVariant* variant : {&kHexpourVariant, &kNumpourVariant}) {
    const bool hex = variant == &kHexpourVariant;
    for (const LoopKind& loop : Loops(*variant)) {
      for (const auto& shape : shapes) {
        for (const std::string lineEnd : {"\r", "\r\n"}) {
          // Lines of 2 to 10 bytes: these leads put the block's edge at every offset in a chunk.
          for (const size_t lead : {size_t{0}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{11}}) {
            std::string first(lead, 'x');  // an "@" line of `lead` bytes
            if (lead != 0) first.front() = '@', first.back() = '\r';
            std::string bytes = first;
            std::vector<int32_t> values;
            for (size_t n = 1; n <= 3 * blockRecords + 40; ++n) {
              bytes += shape.line + lineEnd;
              values.push_back(hex ? shape.hex : shape.decimal);
              for (const size_t readSize : {bytes.size(), size_t{61}}) {
                const LoopOutcome got = loop.run(bytes, readSize, 4096);
                ASSERT_EQ(got.lines, n) << loop.name << " " << shape.line << " lead " << lead << " read " << readSize;
                ASSERT_FALSE(got.bad);
                ASSERT_TRUE(got.records == Records(values))
                    << loop.name << " " << shape.line << " lead " << lead << " lines " << n << " read " << readSize;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
