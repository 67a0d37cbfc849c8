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

void DeriveNames() {
  if (HasExtension(InName)) {
    OutName = BaseName(InName);
    OutName += Variant->OutputExtension;
  } else {
    OutName = InName;
    OutName += Variant->OutputExtension;
    InName += Variant->InputExtension;
  }
  if (InName.size() > kJoinedNameLimit) InName.resize(kJoinedNameLimit);
  if (OutName.size() > kJoinedNameLimit) OutName.resize(kJoinedNameLimit);
}

namespace {

// One line from standard input by the line rules; on a terminal the Enter key's LF ends it
// too, and the end of input gives what was typed so far.
ShortString ReadPromptLine() {
  const bool terminal = HostIsTerminal(kStdIn);
  // A regular file may be shared with whoever reads standard input next: it is read ahead and
  // what lies behind the line is given back. Anything else is read a byte at a time, so that
  // nothing behind the line is taken and no byte that may never come is waited for.
  uint64_t length;
  const bool giveBack = HostFileLength(kStdIn, length);
  unsigned char block[512];
  ShortString line;
  bool afterCr = false;
  for (;;) {
    size_t got;
    Check(HostRead(kStdIn, block, giveBack ? sizeof block : 1, got), CheckSite::PromptRead);
    if (got == 0) return line;
    size_t used = 0;
    bool done = false;
    while (used < got && !done) {
      const unsigned char c = block[used];
      if (afterCr) {
        used += c == kLf;  // dropped with the CR
        done = true;
      } else if (c == kEndOfFileMark) {
        done = true;  // left unread
      } else {
        ++used;
        if (c == kCr) {
          afterCr = true;
          done = !giveBack;
        } else if (terminal && c == kLf) {
          done = true;
        } else {
          line.Append(&c, 1);
        }
      }
    }
    if (done) {
      if (giveBack) Check(HostSkipBack(kStdIn, got - used), CheckSite::PromptGiveBack);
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

  if (!HostFirstArgument(argc, argv, InName)) {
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
