// The first argument where the host hands the program its command line already split: by the
// shell on POSIX, by the C runtime's quoting rules on Windows.
#include "frame/host.h"

bool HostFirstArgument(int argc, char** argv, std::string& first) {
  if (argc < 2) return false;
  first = argv[1];
  return true;
}
