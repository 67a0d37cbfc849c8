#include "converter/driver.h"

#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "frame/console.h"
#include "frame/host.h"
#include "frame/process.h"

const ConverterVariant* Variant = &kHexpourVariant;
std::string InName;
std::string OutName;

namespace {

size_t FileNameStart(std::string_view name) {
  const size_t separator = name.find_last_of(kPathSeparators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace

bool HasExtension(std::string_view name) {
  const std::string_view file = name.substr(FileNameStart(name));
  return file.size() >= 2 && file.find('.', 1) != std::string_view::npos;
}

std::string BaseName(std::string_view name) {
  const size_t start = FileNameStart(name);
  const size_t dot = name.find('.', start);
  return std::string(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
}

void DeriveNames() {
  if (HasExtension(InName)) {
    OutName = BaseName(InName);
    OutName += Variant->OutputExtension;
  } else {
    OutName = InName;
    OutName += Variant->OutputExtension;
    InName += Variant->InputExtension;
  }
}

ShortString ReadPromptLine() {
  const bool terminal = HostIsTerminal(kStdIn);
  ShortString line;
  // A byte at a time: nothing behind the line is taken from standard input.
  for (;;) {
    unsigned char c;
    size_t got;
    Check(HostRead(kStdIn, &c, 1, got), CheckSite::PromptRead);
    if (got == 0 || c == kCr || c == kEndOfFileMark || (terminal && c == kLf)) break;
    line.Append(&c, 1);
  }
  return line;
}

void RunConverter(const ConverterVariant& variant, int argc, char** argv) {
  StartProcess();
  Variant = &variant;
  WriteLineEnd();
  WriteText(variant.BannerLine);
  WriteLineEnd();
  WriteLineEnd();
  EndMessage();

  if (argc >= 2) {
    InName = argv[1];
  } else {
    WriteText(variant.Prompt);
    EndMessage();
    const ShortString name = ReadPromptLine();
    if (name.Length == 0) EndProcess(kStatusDone);
    InName = name.View();
  }
  DeriveNames();
  ConvertFile();
  EndProcess(kStatusDone);
}
