/*
 * Turns a data line's text into a signed 32-bit number. ParseLine joins the variant's prefix and
 * the line into one ShortString, which ParseLongInt scans once from left to right, so a sign or
 * radix mark in the prefix governs the line's digits.
 */
#include "converter/number_syntax.h"

#include <algorithm>
#include <cstring>

#include "converter/line_reader.h"
#include "converter/variant.h"

void ShortString::Append(const unsigned char* text, size_t size) {
  // Length never exceeds kCapacity, so this cannot wrap: with 250 characters held, an append of 10
  // takes 5.
  const size_t take = std::min(size, kCapacity - Length);
  std::memcpy(Chars + Length, text, take);
  Length = static_cast<uint8_t>(Length + take);
}

void ShortString::Append(std::string_view text) {
  Append(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

namespace {

// The value of `c` as a digit of `radix`, or -1.
int DigitValue(unsigned char c, uint32_t radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  return -1;
}

// The position can reach 256, one behind a full text.
ParseResult FailAt(size_t position) { return {0, static_cast<uint16_t>(position)}; }

}  // namespace

ParseResult ParseLongInt(const ShortString& text) {
  const size_t n = text.Length;
  const unsigned char* s = text.Chars;
  size_t i = 0;  // 0-based; positions reported are i + 1
  while (i < n && s[i] == ' ') ++i;
  if (i == n) return FailAt(n + 1);
  const bool negative = s[i] == '-';
  if (s[i] == '+' || s[i] == '-') {
    if (++i == n) return FailAt(n + 1);
  }
  uint32_t radix = 10;
  if (s[i] == '$') {
    radix = 16;
    if (++i == n) return FailAt(n + 1);
  }
  uint32_t magnitude = 0;
  for (; i < n; ++i) {
    const int digit = DigitValue(s[i], radix);
    // 2^28 is the largest magnitude that one more hexadecimal digit cannot carry past 32 bits.
    if (digit < 0 || magnitude >= (uint32_t{1} << 28)) return FailAt(i + 1);
    // In decimal this reaches at most 268435455 * 10 + 9 = 2684354559, so the range check can wait
    // until after the loop.
    magnitude = magnitude * radix + static_cast<uint32_t>(digit);
  }
  if (radix == 16) {
    // Unsigned negation wraps: "-$1" becomes $FFFFFFFF, which is -1.
    const uint32_t bits = negative ? 0u - magnitude : magnitude;
    return {static_cast<int32_t>(bits), 0};
  }
  const uint32_t limit = negative ? 2147483648u : 2147483647u;
  if (magnitude > limit) return FailAt(n + 1);
  const int64_t value = negative ? -int64_t{magnitude} : int64_t{magnitude};
  return {static_cast<int32_t>(value), 0};
}

bool ParseLine(const ConverterVariant& variant, const LineView& line, int32_t& value) {
  ShortString text;
  text.Append(variant.NumberPrefix);
  // A cut text would be some other number.
  const bool whole = !line.Cut && text.Length + line.Length <= ShortString::kCapacity;
  text.Append(line.Text, line.Length);
  const ParseResult result = ParseLongInt(text);
  // Written even when the result is false: a line that did not fit may leave its shortened text's
  // number here.
  value = result.Value;
  return whole && result.ErrorPosition == 0;
}
