/*
 * One atomic mark, swapped only from the expected state, brackets each hand-over and lets an
 * interruption halt the main flow.
 */
#include "frame/hand_over.h"

#include <atomic>

#include "frame/interrupt.h"

namespace {

std::atomic<int> Mark{static_cast<int>(HandOver::None)};

bool Replace(HandOver expected, HandOver desired) {
  return ReplaceMark(Mark, static_cast<int>(expected), static_cast<int>(desired));
}

}  // namespace

void BeginHandOver(HandOver which) {
  // Hand-overs cannot nest: a second Begin finds Records or Console instead of None and stops for
  // good.
  if (!Replace(HandOver::None, which)) StopMainFlow();
}

void EndHandOver(HandOver which) {
  // The mark stays Ending once an interruption set it.
  if (!Replace(which, HandOver::None)) StopMainFlow();
}

// Unconditional, so a second claim gets Ending back.
HandOver ClaimTheEnd() { return static_cast<HandOver>(Mark.exchange(static_cast<int>(HandOver::Ending))); }
