/*
 * Passes an address to the replacement handler if one is set, and otherwise to QDesktopServices.
 */
#include "windows/DesktopOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace stowra {
namespace {
// The function-local static is built on first use, so setHandler works regardless of static
// initialization order.
DesktopOpener::Handler& replacement()
{
    static DesktopOpener::Handler handler;
    return handler;
}
} // namespace

void DesktopOpener::open(const std::string& address)
{
    if (replacement()) {
        replacement()(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

void DesktopOpener::setHandler(Handler handler) { replacement() = std::move(handler); }

} // namespace stowra
