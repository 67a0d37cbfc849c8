#pragma once
// Between the Windows host layer and the console control handler.

// A Ctrl-C makes a pending read of a console or pipe return nothing at once, while the handler
// starts on a thread of its own a moment later. Called where such a read returned nothing: if
// the handler shows up within a short wait, this never returns (the handler ends the process),
// else it returns and the read is the end of the input.
void AwaitPendingInterrupt();
