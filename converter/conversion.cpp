#include "converter/conversion.h"

#include "converter/conversion_loop.h"
#include "converter/threaded_pass.h"
#include "frame/console.h"
#include "frame/host.h"
#include "frame/process.h"
#include "frame/records.h"

const ConverterVariant* Variant = nullptr;
std::string InName;
std::string OutName;
uint64_t DataLineCount = 0;

namespace {

unsigned char InputBuffer[kInputBlockSize + kLineLook];

struct Input {
  HostFile File;
  bool MayWait;  // not a regular file: a pipe, a FIFO, a terminal, a device
  HostFile Output;
};

size_t ReadInput(void* context, unsigned char* buffer, size_t capacity) {
  const Input& input = *static_cast<const Input*>(context);
  // Nothing converted stays behind while a read waits, and a failing output is seen before the
  // wait. A regular file's read does not wait: its records go in whole blocks, which costs a
  // tenth less time than a write before every read.
  if (input.MayWait) HandOverRecords();
  size_t got;
  Check(HostRead(input.File, buffer, capacity, got), CheckSite::InputRead);
  return got;
}

// A message's stop: `message` and `what` on a line of their own, then the end with `status`.
// The records go out before the message, as each would have been written before it, and the
// output is closed and its close checked: a status that says the records are in the file must
// not hide a store failure that shows only at the close (a network file system).
[[noreturn]] void StopWith(std::string_view message, std::string_view what, int status) {
  CloseRecords();
  WriteText(message);
  WriteText(what);
  WriteLineEnd();
  EndMessage();
  EndProcess(status);
}

// Standard output is the input: nothing may be written there, the waiting banner included, so
// the refusal goes to standard error, unless that is the input too. `input`: the input opened,
// or kNoFile for one that could not be opened, compared by its name.
[[noreturn]] void RefuseStdoutInput(HostFile input) {
  DropConsole();
  bool same = false;
  const int code = input != kNoFile ? HostSameFile(kStdErr, input, same) : HostSameFileAsName(kStdErr, InName, same);
  if (code == 0 && !same) {
    std::string message = "Error: standard output is the input file ";
    message += InName;
    message += "\r\n";
    size_t written;
    (void)HostWrite(kStdErr, message.data(), message.size(), written);  // nowhere left to report a failure
  }
  EndProcess(kStatusNoInput);
}

[[noreturn]] void StopAtBadLine() {
  char digits[kCountDigits];
  StopWith("Error at line ", CountText(DataLineCount, digits), kStatusBadLine);
}

// The single pass: one thread reads, converts and hands over the records block by block.
void ConvertSingle(Input& source) {
  InputBlock in{InputBuffer, sizeof InputBuffer, ReadInput, &source};
  LineRun run{Variant, RecordBlock, kRecordBlockSize, &RecordFill, HandOverRecords};
  // The fast path in the widest build this processor runs.
  ConvertLines(in, FastChunksFor(*Variant, ChosenChunkBuild()), run);
  DataLineCount = run.Count;
  if (run.Stopped) StopAtBadLine();
}

int ReadSpan(void* context, unsigned char* buffer, size_t capacity, size_t& got) {
  return HostRead(static_cast<const Input*>(context)->File, buffer, capacity, got);
}

// Empties the output, known by now not to be the input, and starts its records.
void ReadyOutput(void* context) {
  const HostFile output = static_cast<const Input*>(context)->Output;
  Check(HostTruncate(output, 0), CheckSite::CreateOutput);
  StartRecords(output);
  DataLineCount = 0;
}

void TakeSpanRecords(void*, const unsigned char* records, size_t bytes) { PutRecords(records, bytes); }

// A large regular file on several threads, with the single pass's outcome (threaded_pass.cpp);
// false when it is not worth it, or the threads cannot be had, and nothing was read. The output
// is emptied once the threads are reading: where the file system takes its time over that (the
// write-back of the old records, a discard), the first blocks are converted meanwhile.
bool ConvertOnWorkers(Input& source) {
  uint64_t length;
  if (!ThreadedPassBuilt() || source.MayWait || !HostFileLength(source.File, length) ||
      length < kThreadedPassThreshold) {
    return false;
  }
  const unsigned workers = ThreadedPassWorkers(sizeof InputBuffer);
  if (workers < 2) return false;
  const ThreadedPassSetup setup{Variant, FastChunksFor(*Variant, ChosenChunkBuild()), workers, ReadSpan, &source,
                                TakeSpanRecords, ReadyOutput, &source, sizeof InputBuffer};
  SpanOutcome outcome;
  if (!ConvertSpans(setup, outcome)) return false;
  DataLineCount = outcome.Lines;
  if (outcome.End == SpanEnd::BadLine) StopAtBadLine();
  Check(outcome.ReadCode, CheckSite::InputRead);
  return true;
}

}  // namespace

void ConvertFile() {
  HostFile input;
  if (HostOpenRead(InName, input) != 0) {
    // An input that cannot be read may still be standard output: the message must not go there.
    bool named = false;
    if (!StdoutIsCharDevice && HostSameFileAsName(kStdOut, InName, named) == 0 && named) RefuseStdoutInput(kNoFile);
    StopWith("Error opening ", InName, kStatusNoInput);
  }
  bool same;
  Check(HostSameFile(kStdOut, input, same), CheckSite::StdoutInputTest);
  if (same && !StdoutIsCharDevice) RefuseStdoutInput(input);
  // The file opened is compared, not the name, which may change in between; it is emptied
  // only once it is known not to be the input.
  HostFile output;
  Check(HostCreate(OutName, output), CheckSite::CreateOutput);
  Check(HostSameFile(input, output, same), CheckSite::SameFileTest);
  if (same) StopWith("Error: input and output are the same file ", OutName, kStatusNoInput);
  // The console's text would land among the records, which a device like the terminal or
  // /dev/null does not keep.
  Check(HostSameFile(kStdOut, output, same), CheckSite::StdoutSameFileTest);
  if (same && !StdoutIsCharDevice) StopWith("Error: standard output is the output file ", OutName, kStatusNoInput);

  Input source{input, !HostIsRegularFile(input), output};
  if (!ConvertOnWorkers(source)) {
    ReadyOutput(&source);
    ConvertSingle(source);
  }

  Check(HostClose(input, HostOp::Read), CheckSite::InputClose);
  CloseRecords();

  WriteCount(DataLineCount);
  WriteText(" lines read");
  WriteLineEnd();
  EndMessage();
  WriteCount(DataLineCount * 4);
  WriteText(" Bytes written to file ");
  WriteText(OutName);
  WriteLineEnd();
  EndMessage();
}
