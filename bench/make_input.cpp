// Writes a deterministic benchmark input to standard output.
//   make_input hex LINES        8-digit hexadecimal lines, CR LF, one "@" line in front
//   make_input dec LINES        decimal values over the whole signed 32-bit range, CR LF
//   make_input hexmix LINES     hexadecimal of every length, leading zeros, "@" lines, CR-only ends
//   make_input decmix LINES     decimal with spaces and signs, "$" numbers, "@" lines, CR-only ends
// and the common shapes of memory images and tables, one shape a file:
//   hex8cr (%08X CR), hex2 (%02X CR LF), hex4lower (%04x CR LF), dec255 (%d CR LF, 0 to 255),
//   decspaces (two spaces and %d CR LF, -99999 to 99999), dollar4 ($%04X CR LF, for numpour)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t State = 0x9E3779B97F4A7C15u;

uint32_t Next() {  // splitmix64, so every run writes the same bytes
  uint64_t z = (State += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_input hex|dec|hexmix|decmix LINES\n");
    return 2;
  }
  const std::string kind = argv[1];
  const long lines = std::atol(argv[2]);
  static char out[1 << 16];
  std::setvbuf(stdout, out, _IOFBF, sizeof out);
  if (kind == "hex") std::fputs("@00000000\r\n", stdout);
  for (long i = 0; i < lines; ++i) {
    const uint32_t v = Next();
    const uint32_t r = Next();
    const char* end = (kind == "hexmix" || kind == "decmix") && r % 4 == 0 ? "\r" : "\r\n";
    if (kind == "hex") {
      std::printf("%08X\r\n", v);
    } else if (kind == "dec") {
      std::printf("%d\r\n", static_cast<int32_t>(v));
    } else if (kind == "hexmix") {
      if (r % 16 == 1) std::printf("@%08lX\r\n", static_cast<unsigned long>(i));
      const uint32_t shown = v >> (4 * (r % 8));
      if (r % 8 == 2)
        std::printf("0000%08X%s", shown, end);
      else
        std::printf("%x%s", shown, end);
    } else if (kind == "decmix") {
      if (r % 16 == 1) std::printf("@ row %ld\r\n", i);
      const auto s = static_cast<int32_t>(v);
      switch (r % 5) {
        case 0: std::printf("%d%s", s, end); break;
        case 1: std::printf("  %+d%s", s, end); break;
        case 2: std::printf("$%X%s", v, end); break;
        case 3: std::printf("%d%s", s % 1000, end); break;
        default: std::printf("%+d%s", s / 7, end); break;
      }
    } else if (kind == "hex8cr") {
      std::printf("%08X\r", v);
    } else if (kind == "hex2") {
      std::printf("%02X\r\n", v & 0xFF);
    } else if (kind == "hex4lower") {
      std::printf("%04x\r\n", v & 0xFFFF);
    } else if (kind == "dec255") {
      std::printf("%u\r\n", v % 256);
    } else if (kind == "decspaces") {
      std::printf("  %d\r\n", static_cast<int>(v % 199999) - 99999);
    } else if (kind == "dollar4") {
      std::printf("$%04X\r\n", v & 0xFFFF);
    } else {
      std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
      return 2;
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
