#include "frame/interrupt.h"

#include <csignal>

#include <sys/time.h>
#include <unistd.h>

#include "frame/codes.h"
#include "frame/host.h"

namespace {

// SIGQUIT is this host's second interrupt key (Ctrl-\); SIGTERM and SIGHUP end the run the same
// way so that a killed conversion keeps its records too.
constexpr int kInterruptSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// Ignored to the very end, the failure report included, so that a failing write is reported
// with its code instead of killing the process.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterruptSignals) sigaddset(&set, sig);
  return set;
}

void (*OnInterruption)() = nullptr;

// Every interruption signal is blocked while this runs. The main flow stands still meanwhile,
// so what it was doing is exactly what the hand-over mark says.
void OnInterrupt(int) { OnInterruption(); }

void OnTimeLimit(int) { HostExit(kStatusInterrupted); }

}  // namespace

void TakeOverInterrupts(void (*onInterrupt)()) {
  OnInterruption = onInterrupt;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = InterruptSet();
  action.sa_flags = 0;
  for (const int sig : kInterruptSignals) {
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    // A run started with the signal ignored (a background job, nohup) keeps ignoring it.
    if (before.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnoredSignals) sigaction(sig, &ignore, nullptr);
}

// A process's signal handling ends with it.
void GiveBackInterrupts() {}

void LimitTheEnd(unsigned milliseconds) {
  // A SIGALRM pending from before the start (blocked by the parent) is discarded first: it
  // would end the run before its records are settled.
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  action.sa_handler = OnTimeLimit;
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  itimerval limit{};
  limit.it_value.tv_sec = static_cast<time_t>(milliseconds / 1000);
  limit.it_value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000);
  setitimer(ITIMER_REAL, &limit, nullptr);
}

// The signal's handler runs on the main flow's own thread.
bool MainFlowStopped(unsigned) { return false; }

// Neither is met here: the handler never returns to the main flow, and the other interruption
// signals are blocked while it runs.
void StopMainFlow() {
  for (;;) pause();
}

void AwaitTheEnd() {
  for (;;) pause();
}

bool ReplaceMark(std::atomic<int>& mark, int expected, int desired) {
  return mark.compare_exchange_strong(expected, desired);
}
