#pragma once
// The main routine of both programs: banner, the input name from the first argument or the
// prompt, the derived names, one conversion pass, the end of the process.

#include <string>
#include <string_view>

#include "converter/variant.h"

// Whether the file-name part of `name` (behind its last path separator) has a "." at its
// second character or later; a "." in front, as in ".X", is no extension.
bool HasExtension(std::string_view name);

// The directory part of `name` followed by the characters of its file-name part in front of
// the first ".".
std::string BaseName(std::string_view name);

struct FileNames {
  std::string In;
  std::string Out;
};

// The input and output names of the name `given`: the output's from the name up to its first
// ".", the input's with the variant's extension when it has none.
FileNames DeriveNames(std::string_view given, const ConverterVariant& variant);

[[noreturn]] void RunConverter(const ConverterVariant& variant, int argc, char** argv);
