#include "converter/number_syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/conversion.h"
#include "converter/variant.h"

namespace {

ShortString Text(const std::string& s) {
  ShortString t;
  t.Append(s);
  return t;
}

struct ParseCase {
  std::string text;
  int32_t value;
  uint16_t position;
};

TEST(ParseLongInt, ValuesAndErrorPositions) {
  const ParseCase cases[] = {
      {"", 0, 1},     // empty
      {"   ", 0, 4},  // spaces only fail behind the text
      {"-", 0, 2},    // sign with nothing after it
      {"$", 0, 2},    // "$" with nothing after it
      {"-$", 0, 3},
      {"42 ", 0, 3},           // trailing space
      {"$-5", 0, 2},           // sign after "$"
      {"2147483648", 0, 11},   // just over the positive range
      {"-2147483649", 0, 12},  // just over the negative range
      {"4294967295", 0, 10},   // the 2^28 limit meets the tenth digit
      {"10000000000", 0, 11},
      {"$100000000", 0, 10},  // a ninth significant hexadecimal digit
      {"  -$7fffffff", -2147483647, 0},
      {"+$0", 0, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483648", INT32_MIN, 0},
      {"-0", 0, 0},
      {"$FFFFFFFF", -1, 0},
      {"-$FFFFFFFF", 1, 0},
      {"$80000000", INT32_MIN, 0},
      {"-$80000000", INT32_MIN, 0},
      {"$00000000000000000000fF", 255, 0},  // leading zeros are free
      {"2684354559", 0, 11},                // the largest decimal magnitude formed
      {"2684354560", 0, 10},                // one more and the tenth digit meets the limit
      {"\t5", 0, 1},                        // a tab is no space
      {"+-5", 0, 2},
      {"- 5", 0, 2},
      {"1.0", 0, 2},
      {"0x1F", 0, 2},
      {std::string(1, '\0') + "1", 0, 1},  // NUL is an ordinary character
      {"1\xC1", 0, 2},                     // bytes above 127 are no digits
      {"$G", 0, 2},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    ShortString text = Text(c.text);
    const ParseResult r = ParseLongInt(text);
    EXPECT_EQ(r.Value, c.value);
    EXPECT_EQ(r.ErrorPosition, c.position);
  }
}

TEST(ParseLongInt, FullTextOfSpacesFailsAt256) {
  const ParseResult r = ParseLongInt(Text(std::string(255, ' ')));
  EXPECT_EQ(r.ErrorPosition, 256);
  EXPECT_EQ(r.Value, 0);
}

// What each program makes of one line: a value, or nullopt for a bad line.
struct LineCase {
  std::string line;
  std::optional<int32_t> hexpour;
  std::optional<int32_t> numpour;
};

std::optional<int32_t> LineResult(const ConverterVariant& variant, const std::string& line, bool cut = false) {
  const LineView view{reinterpret_cast<const unsigned char*>(line.data()), line.size(), cut};
  int32_t value = 12345;
  if (!ParseLine(variant, view, value)) return std::nullopt;
  return value;
}

TEST(ParseLine, EachProgramsSyntax) {
  const auto bad = std::nullopt;
  const LineCase cases[] = {
      {"0", 0, 0},
      {"42", 66, 42},
      {"1F", 31, bad},
      {"1e3", 483, bad},
      {"7FFFFFFF", 2147483647, bad},
      {"80000000", INT32_MIN, 80000000},
      {"ffffffff", -1, bad},
      {"00000000FFFFFFFF", -1, bad},
      {"0000000000000000000042", 66, 42},
      {"100000000", bad, 100000000},
      {"2147483647", bad, 2147483647},
      {"2147483648", bad, bad},
      {"-2147483648", bad, INT32_MIN},
      {"-2147483649", bad, bad},
      {"-0", bad, 0},
      {"+5", bad, 5},
      {"-1", bad, -1},
      {"  5", bad, 5},
      {"5 ", bad, bad},
      {"\t5", bad, bad},
      {"$1F", bad, 31},
      {"  +$ff", bad, 255},
      {"-$1", bad, -1},
      {"$FFFFFFFF", bad, -1},
      {"-$FFFFFFFF", bad, 1},
      {"-$80000000", bad, INT32_MIN},
      {"$100000000", bad, bad},
      {"0x1F", bad, bad},
      {"1.0", bad, bad},
      {"+-5", bad, bad},
      {"- 5", bad, bad},
      {"-", bad, bad},
      {"+", bad, bad},
      {"$", bad, bad},
      {"   ", bad, bad},
      {"", bad, bad},  // an empty line is a data line, and no number
      // A number text that cannot be held whole is a bad line, never a shorter number.
      {std::string(254, '0') + "1", bad, 1},
      {std::string(253, '0') + "1", 1, 1},
      {std::string(254, '0') + "G", bad, bad},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    EXPECT_EQ(LineResult(kHexpourVariant, c.line), c.hexpour);
    EXPECT_EQ(LineResult(kNumpourVariant, c.line), c.numpour);
  }
}

TEST(ParseLine, CutLineIsBadForBoth) {
  const std::string digits(255, '0');
  EXPECT_EQ(LineResult(kNumpourVariant, digits), 0);
  EXPECT_EQ(LineResult(kNumpourVariant, digits, true), std::nullopt);
  EXPECT_EQ(LineResult(kHexpourVariant, digits, true), std::nullopt);
}

}  // namespace
