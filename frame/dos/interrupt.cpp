// DOS's interrupts 23h (Ctrl-C, Ctrl-Break) and 24h (critical errors), taken over for the run.
#include <cstdint>

#include "frame/interrupt.h"

#include "frame/codes.h"

extern "C" void DosCtrlCHandler();
extern "C" void DosCriticalHandler();
bool DosWriteTookNothing();  // host.cpp

namespace {

void (*OnInterruption)() = nullptr;

struct Vector {
  uint16_t offset, segment;
};

Vector SavedCtrlC, SavedCritical;
bool TakenOver = false;

Vector GetVector(uint8_t number) {
  Vector v;
  asm volatile("push %%es\n\tint $0x21\n\tmov %%es, %1\n\tpop %%es"
               : "=b"(v.offset), "=r"(v.segment)
               : "a"(static_cast<uint16_t>(0x3500 | number))
               : "memory");
  return v;
}

void SetVector(uint8_t number, Vector v) {
  asm volatile("push %%ds\n\tmov %2, %%ds\n\tint $0x21\n\tpop %%ds"
               :
               : "a"(static_cast<uint16_t>(0x2500 | number)), "d"(v.offset), "r"(v.segment)
               : "memory");
}

uint16_t CodeSegment() {
  uint16_t cs;
  asm("mov %%cs, %0" : "=r"(cs));
  return cs;
}

uint16_t Near(void (*handler)()) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(handler)); }

// A loop with no step of its own would let the compiler take the call for one that never
// happens, and drop the test in front of it.
[[noreturn]] void StandStill() {
  for (;;) asm volatile("");
}

}  // namespace

// Called by the INT 23h handler (start.S); the handling never returns.
extern "C" [[noreturn]] void DosInterrupted() {
  OnInterruption();
  StandStill();
}

void TakeOverInterrupts(void (*onInterrupt)()) {
  OnInterruption = onInterrupt;
  SavedCtrlC = GetVector(0x23);
  SavedCritical = GetVector(0x24);
  SetVector(0x23, {Near(DosCtrlCHandler), CodeSegment()});
  SetVector(0x24, {Near(DosCriticalHandler), CodeSegment()});
  TakenOver = true;
}

void GiveBackInterrupts() {
  if (!TakenOver) return;
  TakenOver = false;
  SetVector(0x23, SavedCtrlC);
  SetVector(0x24, SavedCritical);
}

// A DOS write never waits on another process, and a failing device fails the call at once.
void LimitTheEnd(unsigned) {}

// The handler runs inside one of the program's own DOS calls: the hand-over mark is exact, and a
// hand-over whose write had stored nothing yet is as one not begun, its bytes all still to go.
bool MainFlowStopped(unsigned) { return DosWriteTookNothing(); }

void StopMainFlow() { StandStill(); }

// Not reached: the handler lets a second INT 23h pass (start.S).
void AwaitTheEnd() { StandStill(); }

// The 386 has no compare-exchange. The only code beside the main flow is the INT 23h handler,
// on the same processor: with interrupts held off, the compare and the store are one step.
bool ReplaceMark(std::atomic<int>& mark, int expected, int desired) {
  uint32_t flags;
  asm volatile("pushfl\n\tpopl %0\n\tcli" : "=r"(flags) : : "memory");
  const bool match = mark.load(std::memory_order_relaxed) == expected;
  if (match) mark.store(desired, std::memory_order_relaxed);
  asm volatile("pushl %0\n\tpopfl" : : "r"(flags) : "memory", "cc");
  return match;
}
