// What a freestanding build needs of a C and C++ run-time library, for the DOS programs: the
// memory routines the compiler calls, 64-bit division (the counts), a small arena for the two
// names, and the library's failure hooks, which never fire for names of at most 255 characters.
#include <cstddef>
#include <cstdint>
#include <new>

#include "frame/host.h"

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (n-- != 0) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (n-- != 0) *d++ = *s++;
  } else {
    while (n != 0) --n, d[n] = s[n];
  }
  return to;
}

void* memset(void* to, int c, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  while (n-- != 0) *d++ = static_cast<unsigned char>(c);
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

void* memchr(const void* p, int c, size_t n) {
  const auto* s = static_cast<const unsigned char*>(p);
  for (; n != 0; --n, ++s)
    if (*s == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(s);
  return nullptr;
}

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

int strcmp(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

char* strcpy(char* to, const char* from) {
  char* d = to;
  while ((*d++ = *from++) != '\0') {
  }
  return to;
}

// Shift and subtract: the counts divided by 10 a few times per run.
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* rest) {
  uint64_t q = 0, r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = r << 1 | ((n >> bit) & 1);
    if (r >= d) r -= d, q |= uint64_t{1} << bit;
  }
  if (rest) *rest = r;
  return q;
}
uint64_t __udivdi3(uint64_t n, uint64_t d) { return __udivmoddi4(n, d, nullptr); }
uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  __udivmoddi4(n, d, &r);
  return r;
}

// One thread, and the interruption runs inside the program's own DOS calls: plain loads and
// stores are whole.
uint64_t __atomic_load_8(const volatile void* p, int) { return *static_cast<const volatile uint64_t*>(p); }
void __atomic_store_8(volatile void* p, uint64_t v, int) { *static_cast<volatile uint64_t*>(p) = v; }
uint64_t __atomic_fetch_add_8(volatile void* p, uint64_t v, int) {
  auto* q = static_cast<volatile uint64_t*>(p);
  const uint64_t old = *q;
  *q = old + v;
  return old;
}

// No clean-up runs at the end of the process.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;

}  // extern "C"

namespace {

alignas(8) unsigned char Arena[3072];
size_t ArenaUsed = 0;

[[noreturn]] void OutOfRoom() { HostExit(255); }

}  // namespace

// The names are the only allocations: a bump arena, nothing given back.
void* operator new(size_t size) {
  const size_t at = (ArenaUsed + 7) & ~size_t{7};
  if (size > sizeof Arena - at) OutOfRoom();
  ArenaUsed = at + size;
  return Arena + at;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete[](void*, size_t) noexcept {}

namespace std {
void __throw_length_error(const char*) { OutOfRoom(); }
void __throw_logic_error(const char*) { OutOfRoom(); }
void __throw_out_of_range_fmt(const char*, ...) { OutOfRoom(); }
void __throw_bad_alloc() { OutOfRoom(); }
void __throw_bad_array_new_length() { OutOfRoom(); }
}  // namespace std
