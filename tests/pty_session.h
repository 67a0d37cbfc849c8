#pragma once
// A program run on a pseudo-terminal, as a user at a terminal meets it.

#include <sys/types.h>

#include <string>
#include <vector>

class PtySession {
 public:
  // Starts `argv` in `dir` with the terminal as its standard input and output.
  PtySession(const std::vector<std::string>& argv, const std::string& dir);
  ~PtySession();

  // Reads until `text` has appeared in all that was read, or `seconds` pass.
  bool WaitFor(const std::string& text, double seconds = 10);
  void Type(const std::string& keys);
  // Waits for the end; the exit status, or 128 + the signal.
  int Wait();
  const std::string& Screen() const { return screen_; }

 private:
  void Drain(int timeoutMs);
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};
