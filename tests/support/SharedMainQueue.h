// The one run-loop main queue of a test binary whose fixtures keep theirs from case to case. It is
// made the main queue again each time it is handed out: a fixture of another kind (EngineFixture,
// a test of its own) may have put its own queue in place since, and the jobs posted there would
// never run on this one.
#pragma once

#include <memory>

#include "platform/RunLoopMainQueue.h"

namespace stowra::test {

std::shared_ptr<RunLoopMainQueue> sharedMainQueue();

} // namespace stowra::test
