// Micro-benchmarks of the pieces of the per-line loop, for tuning them one at a time:
//   build/bench/micro_bench [--benchmark_filter=Chunk]
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "converter/chunks/builds.h"
#include "converter/conversion.h"
#include "converter/line_reader.h"
#include "converter/number_syntax.h"
#include "converter/variant.h"

namespace {

// `count` lines of pseudo-random values, as unsigned or as signed (`asSigned`) for `format`.
std::string Lines(const char* format, int count, uint32_t seed, bool asSigned = false) {
  std::string text;
  uint32_t x = seed;
  char line[32];
  for (int i = 0; i < count; ++i) {
    // A linear congruential step that wraps modulo 2^32, so a seed gives the same text in every
    // run. Seed 1 makes x 1664525 + 1013904223 = 1015568748, and the first "%08X" line is
    // 3C88596C.
    x = x * 1664525u + 1013904223u;
    if (asSigned)
      std::snprintf(line, sizeof line, format, static_cast<int>(static_cast<int32_t>(x)));
    else
      std::snprintf(line, sizeof line, format, static_cast<unsigned>(x));
    text += line;
  }
  // The tail keeps a full look readable behind the last line. Z is no digit and the tail holds no
  // CR, so no chunk takes any of it.
  return text + std::string(fast_line::kChunkLook, 'Z');
}

// A build's run of chunk functions over a block of lines, as the loop calls it: bytes per
// second is the figure to watch.
void RunChunks(benchmark::State& state, fast_line::ChunksFn run, const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t end = text.size() - fast_line::kChunkLook;
  // A record is 4 bytes and a line is longer than one byte, so four times the text holds every
  // record. The added room keeps the run's space check from ending it early.
  std::vector<unsigned char> out(text.size() * 4 + fast_line::kChunkRecordRoom);
  std::atomic<size_t> published{0};
  for (auto _ : state) {
    size_t at = 0, records = 0;
    while (at < end) {
      // Fill is 0 in each call, so a further call writes over the earlier records; only their
      // count is kept.
      const fast_line::Taken taken = run(p + at, text.size() - at, {out.data(), out.size(), 0, &published});
      // A run that takes nothing would take nothing again at the same place, and the loop would
      // never end.
      if (taken.Bytes == 0) break;
      at += taken.Bytes;
      records += taken.Records;
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::DoNotOptimize(records);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(end));
}

const std::string kWords = Lines("%08X\r\n", 20000, 1);
const std::string kShortHex = Lines("%x\r\n", 20000, 2);
const std::string kDecimals = Lines("%d\r\n", 20000, 3, true);
const std::string kBytes = Lines("%02X\r\n", 20000, 4);
std::string SmallDecimals() {
  std::string text;
  // 37 is odd, so all 256 values come up before one repeats, in mixed widths: i = 6 gives 222, i =
  // 7 gives 259 % 256 = 3.
  for (int i = 0; i < 20000; ++i) text += std::to_string(i * 37 % 256) + "\r\n";
  return text + std::string(fast_line::kChunkLook, 'Z');
}
const std::string kSmallDecimals = SmallDecimals();

// Each input under the chunk functions of every build this processor runs, named NAME/BUILD.
void RegisterChunkBenchmarks() {
  const struct {
    const char* name;
    const std::string* text;
    bool hex;
  } inputs[] = {{"HexWords", &kWords, true},
                {"HexShort", &kShortHex, true},
                {"Decimals", &kDecimals, false},
                {"HexBytes", &kBytes, true},
                {"SmallDecimals", &kSmallDecimals, false}};
  for (const ChunkBuild& build : ChunkBuilds()) {
    // Running a build whose instructions the processor lacks would end the program.
    if (!build.Usable()) continue;
    for (const auto& input : inputs) {
      const fast_line::ChunksFn chunk = input.hex ? build.Functions->HexChunks : build.Functions->DecimalChunks;
      // The benchmark runs after this function has returned, so the lambda copies this pointer to
      // a global string and refers to nothing in the local table.
      const std::string* text = input.text;
      benchmark::RegisterBenchmark((std::string(input.name) + "/" + build.Name).c_str(),
                                   [chunk, text](benchmark::State& s) { RunChunks(s, chunk, *text); });
    }
  }
}

size_t ReadWhole(void* context, unsigned char* buffer, size_t capacity) {
  auto& s = *static_cast<std::pair<const std::string*, size_t>*>(context);
  const size_t n = std::min(capacity, s.first->size() - s.second);
  std::copy_n(s.first->data() + s.second, n, buffer);
  // The offset lives in the caller's pair, so each call goes on where the last stopped, and
  // returns 0 once the text is used up.
  s.second += n;
  return n;
}

// The plain path: the line reader and ParseLine, line by line.
void PlainPath(benchmark::State& state) {
  std::vector<unsigned char> buffer((size_t{1} << 18) + kLineLook);
  for (auto _ : state) {
    // A new pair for each iteration starts the reading at byte 0 again; the buffer is allocated
    // once, outside the timing.
    std::pair<const std::string*, size_t> source{&kDecimals, 0};
    InputBlock in{buffer.data(), buffer.size(), ReadWhole, &source};
    int64_t sum = 0;
    while (!AtEnd(in)) {
      int32_t value;
      // The value counts only when ParseLine returns true. 20000 values of 32 bits cannot overflow
      // the 64-bit sum.
      if (ParseLine(kNumpourVariant, ReadLine(in), value)) sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kDecimals.size()));
}
BENCHMARK(PlainPath);

void ParseLongIntDecimal(benchmark::State& state) {
  ShortString text;
  text.Append("-2147483648");
  for (auto _ : state) benchmark::DoNotOptimize(ParseLongInt(text));
}
BENCHMARK(ParseLongIntDecimal);

}  // namespace

int main(int argc, char** argv) {
  // These benchmarks exist only once registered at run time, so this comes before the run.
  RegisterChunkBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
