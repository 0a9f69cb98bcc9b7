/*
 * The range is enforced on reading as well as on writing, so both change and apply hand
 * TransferSlots a number from 1 to kMaxCount.
 */
#include "windows/TransferCountSetting.h"

#include <algorithm>

#include <QSettings>

#include "operations/TransferSlots.h"

namespace stowra {
namespace {
constexpr const char* kKey = "transfers/count";
}

TransferCountSetting::TransferCountSetting(QString file) : file_(std::move(file)) {}

int TransferCountSetting::count() const
{
    bool ok = false;
    // An edited file holding 9 reads as 1, whereas change(9) stores 8.
    const int stored = QSettings(file_, QSettings::IniFormat).value(kKey).toString().trimmed().toInt(&ok);
    return ok && stored >= 1 && stored <= kMaxCount ? stored : 1;
}

void TransferCountSetting::change(int count)
{
    const int kept = std::clamp(count, 1, kMaxCount);
    QSettings(file_, QSettings::IniFormat).setValue(kKey, kept);
    TransferSlots::setCount(kept);
}

void TransferCountSetting::apply() const { TransferSlots::setCount(count()); }

} // namespace stowra
