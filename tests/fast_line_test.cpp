/*
 * Checks the single-line fast parsers against the plain path of ReadLine and ParseLine. Plain and
 * Fast each turn one input into an Outcome, and ExpectAgreement compares the two for hex and for
 * decimal. A line the fast parser declines passes there, so a separate test demands that common
 * shapes are accepted.
 */
#include "converter/fast_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "converter/variant.h"

namespace {

struct Outcome {
  bool accepted;
  int32_t value;
  size_t taken;
  bool operator==(const Outcome&) const = default;
};

// Erases what it hands over, so the next call continues behind it and an emptied string gives 0.
size_t ReadString(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<std::string*>(context);
  const size_t n = std::min(capacity, s.size());
  std::copy_n(s.data(), n, buffer);
  s.erase(0, n);
  return n;
}

// The plain path on the first line of `bytes`: its value (if it is a number) and the bytes it
// takes with its line end.
Outcome Plain(const ConverterVariant& variant, const std::string& bytes) {
  // A copy, because ReadString consumes the string it reads from.
  std::string rest = bytes;
  std::vector<unsigned char> buffer(4096);
  InputBlock in{buffer.data(), buffer.size(), ReadString, &rest};
  const LineView line = ReadLine(in);
  Outcome o{};
  o.accepted = ParseLine(variant, line, o.value);
  if (!o.accepted) o.value = 0;
  o.taken = in.Position;
  return o;
}

Outcome Fast(size_t (*fast)(const unsigned char*, int32_t&), const std::string& bytes) {
  // The parser gets a pointer and no length; the 16 filler bytes, neither digits nor line ends,
  // give it memory to read behind a short line.
  std::string padded = bytes + std::string(16, '\x5a');
  int32_t value = 0x5a5a5a5a;
  const size_t taken = fast(reinterpret_cast<const unsigned char*>(padded.data()), value);
  // Zero bytes taken means declined; `value` is then ignored.
  if (taken == 0) return {false, 0, 0};
  return {true, value, taken};
}

// Whenever the fast path takes a line, the plain path takes the same bytes and gives the same
// value; the common shapes must actually be taken.
void ExpectAgreement(const std::string& line, const std::string& tail) {
  const std::string bytes = line + tail;
  const Outcome hex = Fast(fast_line::HexLine, bytes);
  if (hex.accepted) {
    EXPECT_EQ(hex, Plain(kHexpourVariant, bytes)) << "hexpour line \"" << line << "\"";
  }
  const Outcome dec = Fast(fast_line::DecimalLine, bytes);
  if (dec.accepted) {
    EXPECT_EQ(dec, Plain(kNumpourVariant, bytes)) << "numpour line \"" << line << "\"";
  }
}

using namespace std::string_literals;
// The random test draws from the first six entries only, so their order matters. The last one
// needs the `s` suffix: as a plain literal it would end at its NUL and become empty.
const std::string kTails[] = {"\r\n", "\r", "\r\r\n", "\r\n\n", "\n\r", "\x1a", "", " \r\n", "\0\r"s};

TEST(FastLine, AgreesWithThePlainPathOnBoundaries) {
  // Each line goes through both parsers. Among them are neighbours of the valid ranges: 2147483648
  // is one above INT32_MAX, `@` comes just before `A`, and 0xC1 is `A` with the high bit set.
  const char* const lines[] = {
      "0", "1", "9", "a", "F", "g", "G", "@", "12345678", "123456789", "FFFFFFFF", "ffffffff", "7FFFFFFF",
      "80000000", "00000000", "000000001", "0000000000", "100000000", "268435456", "268435455",
      "2147483647", "2147483648", "-2147483648", "-2147483649", "+2147483647", "+2147483648",
      "4294967295", "9999999999", "10000000000", "1000000000", "-0", "+0", "-", "+", "$", "$1F", "-$1",
      " 5", "5 ", "\t5", "1e3", "1F", "0x1F", "\xc1", "1\xc1", "99999999", "-99999999", "-999999999",
      "+-5", "--5", "0000000042",
  };
  for (const char* line : lines)
    for (const std::string& tail : kTails) ExpectAgreement(line, tail);
}

TEST(FastLine, AgreesWithThePlainPathOnRandomLines) {
  std::mt19937 random(4242);
  // The digits have to stay first, since `random() % 10` below indexes them.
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

TEST(FastLine, TakesTheCommonShapes) {
  const struct {
    const char* bytes;
    int32_t hex;
    size_t taken;
  } shapes[] = {
      {"0000001F\r\n", 31, 10},
      {"12345678\r\n", 0x12345678, 10},
      {"fFfFfFfF\r", -1, 9},
      {"7\r\n", 7, 3},
      {"80000000\r\n", INT32_MIN, 10},
  };
  // For example, 0000001F gives 1 * 16 + 15 = 31 and takes 8 digits plus 2 line-end bytes, 10 in
  // all.
  for (const auto& s : shapes) {
    const Outcome hex = Fast(fast_line::HexLine, s.bytes);
    EXPECT_TRUE(hex.accepted) << s.bytes;
    EXPECT_EQ(hex.value, s.hex) << s.bytes;
    EXPECT_EQ(hex.taken, s.taken) << s.bytes;
  }
  const char* const decimals[] = {"-2147483648\r\n", "+2147483647\r\n", "0\r\n", "-1\r", "1234567890\r\n"};
  // Only acceptance is checked here; ExpectAgreement compares values.
  for (const char* d : decimals) EXPECT_TRUE(Fast(fast_line::DecimalLine, d).accepted) << d;
}

}  // namespace
