// Sets how many transfers of a set run at once for a test's scope, and puts back the one slot
// every other test expects.
#pragma once

#include "operations/TransferSlots.h"

namespace stowra::test {

class TransferSlotCount {
public:
    explicit TransferSlotCount(int count) { TransferSlots::setCount(count); }
    ~TransferSlotCount() { TransferSlots::setCount(1); }
    TransferSlotCount(const TransferSlotCount&) = delete;
    TransferSlotCount& operator=(const TransferSlotCount&) = delete;
};

} // namespace stowra::test
