/*
 * Turns an operation's alert into one text, prints it at once and appends it to a list that
 * readers copy out under a mutex; an alert with both parts empty leaves no trace.
 */
#include "cli/CliAlertPresenter.h"

#include "cli/TerminalText.h"

namespace stowra {

std::string CliAlertPresenter::textOf(const AlertContent& alert)
{
    if (alert.messageText.empty())
        return alert.informativeText;
    if (alert.informativeText.empty())
        return alert.messageText;
    // A title that ends in a colon already introduces its message.
    const bool colon = alert.messageText.back() == ':' || alert.messageText.back() == '?';
    return alert.messageText + (colon ? " " : ": ") + alert.informativeText;
}

void CliAlertPresenter::present(const AlertContent& alert)
{
    std::string text = textOf(alert);
    if (text.empty())
        return;
    std::fprintf(stream_, "stowra-cli: %s\n", TerminalText::lines(text).c_str());
    std::fflush(stream_);
    // The lock covers just the list and is taken after the write, so a slow terminal does not hold
    // up alerts() or count().
    std::lock_guard lock(mutex_);
    alerts_.push_back(std::move(text));
}

std::vector<std::string> CliAlertPresenter::alerts() const
{
    std::lock_guard lock(mutex_);
    return alerts_;
}

std::size_t CliAlertPresenter::count() const
{
    std::lock_guard lock(mutex_);
    return alerts_.size();
}

} // namespace stowra
