/*
 * Builds one line from an alert's two texts and writes it to a stream that the presenter uses but
 * never closes.
 */
#include "platform/StderrAlertPresenter.h"

namespace stowra {

std::string StderrAlertPresenter::lineFor(const AlertContent& alert)
{
    if (alert.messageText.empty())
        return alert.informativeText;
    if (alert.informativeText.empty())
        return alert.messageText;
    return alert.messageText + ": " + alert.informativeText;
}

void StderrAlertPresenter::present(const AlertContent& alert)
{
    // "Upload failed" with "disk full" gives "Upload failed: disk full"; an alert with both texts
    // empty prints a blank line.
    std::string line = lineFor(alert) + "\n";
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

} // namespace stowra
