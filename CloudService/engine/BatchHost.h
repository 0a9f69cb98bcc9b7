// What the batch queue and its runner need of the engine that owns them: whether the network is
// up, running a command to its end, stopping the batch for good, and the end-of-batch report.
#pragma once

#include <string>
#include <vector>

#include "CloudService/commands/CloudServiceCommand.h"

namespace stowra {

class BatchHost {
public:
    virtual bool batchReachable() const = 0;
    // Runs the command to completion on the calling thread.
    virtual void runBatchCommand(const CloudServiceCommandPtr& command) = 0;
    // Force-stops the batch (it stays stopped until it is force-started), with its notice.
    virtual void forceStopBatch() = 0;

protected:
    ~BatchHost() = default;
};

} // namespace stowra
