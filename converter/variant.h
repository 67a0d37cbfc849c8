#pragma once
// What tells hexpour and numpour apart; fixed when a program is built.

#include <string_view>

// Which numbers a program reads, and so which fast path serves it.
enum class NumberSyntax { Hex, Decimal };

struct ConverterVariant {
  std::string_view BannerLine;
  std::string_view Prompt;
  std::string_view InputExtension;  // added to a name that has none
  std::string_view OutputExtension;
  std::string_view NumberPrefix;  // put before each line's text before it is parsed
  NumberSyntax Syntax;
};

inline constexpr ConverterVariant kHexpourVariant{
    "Hexpour Converter 4 Bytes/Line LSB first", "MEM-Filename: ", ".MEM", ".DAT", "$", NumberSyntax::Hex};

inline constexpr ConverterVariant kNumpourVariant{
    "Numpour Converter 4 Bytes/Line LSB first", "DEC-Filename: ", ".DEC", ".DAT", "", NumberSyntax::Decimal};
