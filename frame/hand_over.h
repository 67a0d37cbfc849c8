#pragma once
// The hand-over mark: what the main flow is handing over to the host, for the interrupted end,
// which reads it to know which bytes a blocked or half-done write may have taken.

enum class HandOver : int { None, Records, Console, Ending };

// Around every hand-over of a buffer. When the run is already ending (the interruption's
// handler runs on another thread on some hosts), neither returns.
void BeginHandOver(HandOver which);
void EndHandOver(HandOver which);

// The interrupted end's first step: the mark becomes Ending, so that the main flow stops at its
// next one; what it was before.
HandOver ClaimTheEnd();
