/*
 * Maps enough whole pages for the capacity and one more, then takes all access from that last
 * page, so that a step past the end faults at once. The destructor gives the whole mapping back; a
 * host call that fails in the constructor aborts the process.
 */
#include "guarded_memory.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "guarded bytes: %s failed\n", what);
  std::abort();
}

}  // namespace

GuardedBytes::GuardedBytes(size_t capacity) {
  const size_t page = PageSize();
  // Protection works by whole pages, so the capacity is rounded up: 5000 bytes with 4096-byte
  // pages give 8192 usable and 12288 mapped.
  const size_t usable = (capacity + page - 1) / page * page;
  mapped_ = usable + page;
#if defined(_WIN32)
  base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, mapped_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  DWORD old;
  if (base_ == nullptr || !VirtualProtect(base_ + usable, page, PAGE_NOACCESS, &old)) Fail("reserving");
#else
  void* at = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) Fail("reserving");
  base_ = static_cast<unsigned char*>(at);
  if (mprotect(base_ + usable, page, PROT_NONE) != 0) Fail("guarding");
#endif
  guard_ = base_ + usable;
}

GuardedBytes::~GuardedBytes() {
#if defined(_WIN32)
  // MEM_RELEASE demands a size of 0 and frees the whole reservation.
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, mapped_);
#endif
}
