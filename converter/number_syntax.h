#pragma once
// Number texts and their values.

#include <cstddef>
#include <cstdint>
#include <string_view>

// A text of 0 to 255 one-byte characters. Appending keeps at most 255 characters and drops the
// rest.
struct ShortString {
  static constexpr size_t kCapacity = 255;
  uint8_t Length = 0;
  unsigned char Chars[kCapacity];

  void Append(const unsigned char* text, size_t size);
  void Append(std::string_view text);
  std::string_view View() const { return {reinterpret_cast<const char*>(Chars), Length}; }
};

struct ParseResult {
  int32_t Value;
  uint16_t ErrorPosition;  // 0 for success; else the 1-based position where the text stops being a number
};

// Reads, in this order: any spaces, one optional "+" or "-", an optional "$" (hexadecimal),
// then one or more digits of the radix and nothing after them.
//  - A digit that comes while the magnitude is already 2^28 or more fails at its position, so a
//    hexadecimal number has at most 8 significant digits and the magnitude never wraps.
//  - Hexadecimal: the magnitude is taken as a 32-bit pattern, negated with "-" ($FFFFFFFF is -1).
//  - Decimal: -2147483648 to 2147483647; a magnitude out of range fails at length + 1.
// On failure the value is 0. Keeps no state and writes nothing.
ParseResult ParseLongInt(const ShortString& text);

struct ConverterVariant;  // variant.h
struct LineView;          // line_reader.h

// The value of a data line for `variant`: false when the line is not a number, or when its
// number text (the variant's prefix and the line) would not fit whole in 255 characters.
bool ParseLine(const ConverterVariant& variant, const LineView& line, int32_t& value);
