// How many transfers the windowed client runs at once, kept across starts as `[transfers] count=`
// in window-state.ini beside the window's own state, not in the configuration record. A missing,
// damaged or out-of-range value reads as 1.
//
// Thread: GUI thread.
#pragma once

#include <QString>

#include "windows/WindowStateStore.h"

namespace stowra {

class TransferCountSetting {
public:
    static constexpr int kMaxCount = 8;

    explicit TransferCountSetting(QString file = WindowStateStore::defaultFile());

    // The stored count, 1..kMaxCount.
    int count() const;
    // Stores the count (clamped to 1..kMaxCount) and hands it to TransferSlots.
    void change(int count);
    // Hands the stored count to TransferSlots (at start).
    void apply() const;

private:
    QString file_;
};

} // namespace stowra
