// The pass on a host without threads (DOS): never chosen, so that the driver is the same code
// on every host and the build alone leaves the threads out.
#include "converter/span_pass.h"

bool SpanPassBuilt() { return false; }

unsigned SpanWorkers(size_t) { return 1; }

bool ConvertSpans(const SpanPassSetup&, SpanOutcome&) { return false; }
