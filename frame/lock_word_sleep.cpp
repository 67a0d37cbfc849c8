// The sleep on a word by one lock and condition for every word: Windows' (WaitOnAddress needs
// Windows 8), and, built with POUR_LOCK_WORD_SLEEP, Linux's, so that ThreadSanitizer sees the
// one that Windows ships.
#include <condition_variable>
#include <mutex>

#include "frame/host.h"

namespace {
std::mutex WordLock;
std::condition_variable WordChanged;
}  // namespace

// The word is looked at under the lock that its waker takes after changing it: no wake-up is
// lost between the look and the sleep.
void HostSleepWhile(const std::atomic<uint32_t>& word, uint32_t value) {
  std::unique_lock lock(WordLock);
  if (word.load() == value) WordChanged.wait(lock);
}

void HostWakeAll(const std::atomic<uint32_t>&) {
  { std::lock_guard guard(WordLock); }
  WordChanged.notify_all();
}
