/*
 * Turns each request into an AlertContent on the shared AlertQueue, then posts a main-queue job
 * that presents what is pending, so the caller need not wait for the user. The static helpers fill
 * a temporary AlertView and end in show(). The installed presenter is separate process-wide state
 * behind its own mutex.
 */
#include "platform/AlertView.h"

#include <mutex>

#include "platform/AlertQueue.h"
#include "platform/MainQueue.h"

namespace stowra {

namespace {

std::mutex presenterMutex;
std::shared_ptr<AlertPresenter>& currentPresenter()
{
    // Allocated once and not freed, so it outlives static destruction and late threads can still
    // read it.
    static auto* p = new std::shared_ptr<AlertPresenter>;
    return *p;
}

} // namespace

void AlertView::show() const
{
    // Queued before the job is posted, so the job finds it. An absent title or message becomes
    // empty text.
    AlertQueue::shared().enqueue(AlertContent{title.value_or(""), message.value_or(""), cancelButtonTitle});
    MainQueue::instance().async([] { AlertQueue::shared().presentPending(); });
}

void AlertView::alertWithMessage(const std::string& message)
{
    AlertView a;
    a.message = message;
    a.show();
}

void AlertView::alertWithTitle(const std::string& title)
{
    AlertView a;
    a.title = title;
    a.show();
}

void AlertView::alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message)
{
    AlertView a;
    a.title = title;
    a.message = message;
    a.show();
}

void AlertView::alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                               const void* delegate)
{
    AlertView a;
    a.title = title;
    a.message = message;
    a.delegate = delegate;
    a.show();
}

void AlertView::alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                               const std::string& buttonTitle)
{
    AlertView a;
    a.title = title;
    a.message = message;
    a.cancelButtonTitle = buttonTitle;
    a.show();
}

void AlertView::alertWithTitle(const std::optional<std::string>& title, const std::optional<std::string>& message,
                               const char* buttonTitle)
{
    // The explicit std::string selects the string overload; passing the pointer on would call this
    // one again.
    alertWithTitle(title, message, std::string(buttonTitle ? buttonTitle : "OK"));
}

void AlertView::setPresenter(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(presenterMutex);
    currentPresenter() = std::move(presenter);
}

std::shared_ptr<AlertPresenter> AlertView::presenter()
{
    std::lock_guard lock(presenterMutex);
    // The copy is made under the lock and keeps the presenter alive if another thread replaces it.
    return currentPresenter();
}

} // namespace stowra
