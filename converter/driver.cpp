#include "converter/driver.h"

#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "frame/console.h"
#include "frame/host.h"
#include "frame/process.h"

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

FileNames DeriveNames(std::string_view given, const ConverterVariant& variant) {
  const bool extension = HasExtension(given);
  FileNames names{std::string(given), extension ? BaseName(given) : std::string(given)};
  if (!extension) names.In += variant.InputExtension;
  names.Out += variant.OutputExtension;
  if (names.In.size() > kJoinedNameLimit) names.In.resize(kJoinedNameLimit);
  if (names.Out.size() > kJoinedNameLimit) names.Out.resize(kJoinedNameLimit);
  return names;
}

namespace {

// What the prompted name's line does with its next byte, by the line rules: a CR ends it, with
// the LF behind it when that can be looked at without waiting (`readAhead`); byte 26 ends it
// and stays unread; on a terminal, the Enter key's LF ends it too.
enum class PromptByte { Keep, Drop, End, EndBefore };

struct PromptLine {
  bool Terminal;
  bool ReadAhead;  // a regular file: what lies behind the line is given back
  bool AfterCr = false;

  PromptByte Next(unsigned char c) {
    if (AfterCr) return c == kLf ? PromptByte::End : PromptByte::EndBefore;
    if (c == kEndOfFileMark) return PromptByte::EndBefore;
    if (c == kCr) {
      AfterCr = true;
      return ReadAhead ? PromptByte::Drop : PromptByte::End;
    }
    return Terminal && c == kLf ? PromptByte::End : PromptByte::Keep;
  }
};

// One line from standard input by the line rules; the end of input gives what came so far.
ShortString ReadPromptLine() {
  // A regular file may be shared with whoever reads standard input next: it is read ahead and
  // what lies behind the line is given back. Anything else is read a byte at a time, so that
  // nothing behind the line is taken and no byte that may never come is waited for.
  PromptLine rules{HostIsTerminal(kStdIn), HostIsRegularFile(kStdIn)};
  unsigned char block[512];
  ShortString line;
  for (;;) {
    size_t got;
    Check(HostRead(kStdIn, block, rules.ReadAhead ? sizeof block : 1, got), CheckSite::PromptRead);
    if (got == 0) return line;
    for (size_t used = 0; used < got; ++used) {
      const PromptByte what = rules.Next(block[used]);
      if (what == PromptByte::Keep) line.Append(&block[used], 1);
      if (what != PromptByte::End && what != PromptByte::EndBefore) continue;
      const size_t unread = got - used - (what == PromptByte::End ? 1 : 0);
      if (rules.ReadAhead) Check(HostSkipBack(kStdIn, unread), CheckSite::PromptGiveBack);
      return line;
    }
  }
}

}  // namespace

void RunConverter(const ConverterVariant& variant, int argc, char** argv) {
  StartProcess();
  Variant = &variant;
  WriteLineEnd();
  WriteText(variant.BannerLine);
  WriteLineEnd();
  WriteLineEnd();
  EndMessage();

  std::string given;
  if (!HostFirstArgument(argc, argv, given)) {
    WriteText(variant.Prompt);
    EndMessage();
    const ShortString name = ReadPromptLine();
    if (name.Length == 0) EndProcess(kStatusDone);
    given = name.View();
  }
  FileNames names = DeriveNames(given, variant);
  InName = std::move(names.In);
  OutName = std::move(names.Out);
  ConvertFile();
  EndProcess(kStatusDone);
}
