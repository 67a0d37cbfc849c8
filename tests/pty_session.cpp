/*
 * Runs a program on a pseudo-terminal and gathers what it shows. The constructor opens the pair,
 * forks and execs; Type writes keys to the master side, and Drain moves output from there into
 * screen_, which WaitFor searches. Wait keeps draining while it polls for the exit. A positive
 * pid_ means a child not yet collected, which the destructor kills and reaps.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

PtySession::PtySession(const std::vector<std::string>& argv, const std::string& dir) {
  int slave;
  if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
  // The screen shows the program's bytes as written, without LF becoming CR LF.
  termios mode;
  tcgetattr(slave, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(slave, TCSANOW, &mode);
  pid_ = fork();
  if (pid_ == 0) {
    // A new session has no controlling terminal yet, which the TIOCSCTTY below requires; a typed
    // interrupt key can then reach the program as a signal.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    close(slave);
    close(master_);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(slave);
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Drain(int timeoutMs) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n > 0)
    screen_.append(buffer, static_cast<size_t>(n));
  else
    usleep(static_cast<useconds_t>(timeoutMs) * 1000);  // EIO once the program has gone
}

bool PtySession::WaitFor(const std::string& text, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Searches everything since the start, so text shown earlier succeeds at once.
  while (screen_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    Drain(50);
  }
  return true;
}

void PtySession::Type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) < 0) return;
}

int PtySession::Wait() {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    // Keeps the terminal's buffer from filling up, which would block the program before its exit.
    Drain(10);
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // Last output may still be in the terminal after the exit, so it is collected before
      // returning.
      for (int j = 0; j < 5; ++j) Drain(10);
      return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
  }
  return -1;
}
