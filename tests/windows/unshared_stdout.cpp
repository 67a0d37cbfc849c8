// unshared_stdout FILE PROGRAM [ARG...]: runs PROGRAM with standard output a handle to FILE
// (existing, written from its start) that denies other handles read access, as an editor or
// another program may hold a file; its exit status is PROGRAM's.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace {

HANDLE Inheritable(HANDLE h) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return INVALID_HANDLE_VALUE;
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 120;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE file =
      CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 121;
  std::string command;
  for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
  start.hStdOutput = file;
  start.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
    return 122;
  CloseHandle(file);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 123;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
