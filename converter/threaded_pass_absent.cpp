// The pass on a host without threads (DOS): never chosen, so that the driver is the same code
// on every host and the build alone leaves the threads out.
#include "converter/threaded_pass.h"

bool ThreadedPassBuilt() { return false; }

unsigned ThreadedPassWorkers(size_t) { return 1; }

bool ConvertSpans(const ThreadedPassSetup&, SpanOutcome&) { return false; }
