// A transfer for the transfers panel with one command, whose end the test decides.
#pragma once

#include "CloudService/commands/CloudServiceCommand.h"
#include "CloudService/commands/CommandFactory.h"
#include "windows/TransfersPanel.h"

namespace stowra::test {

struct HeldTransfer {
    int starts = 0;
    CloudServiceCommandPtr command = CommandFactory::makeLsCommand("/FOLDER");
    TransfersPanel::Ended ended;

    TransfersPanel::Start start()
    {
        return [this](const TransferCommandListPtr& commands, const TransferProgressObserver& observer,
                      TransfersPanel::Ended done) {
            ++starts;
            commands->add(command, observer);
            ended = std::move(done);
        };
    }
};

} // namespace stowra::test
