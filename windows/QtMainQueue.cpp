/*
 * Hands jobs to the GUI thread by invoking them on a QObject created there. One path posts and
 * returns, the other waits, and both run the job guarded, so an exception ends on standard error
 * and never reaches the caller.
 */
#include "windows/QtMainQueue.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <exception>
#include <iostream>

namespace stowra {
namespace {

// A job that throws must not unwind through the Qt event loop.
void runGuarded(const std::function<void()>& job)
{
    try {
        job();
    } catch (const std::exception& e) {
        std::cerr << "main queue job failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "main queue job failed with an unknown exception" << std::endl;
    }
}

} // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(std::function<void()> job)
{
    QMetaObject::invokeMethod(
        context_.get(), [job = std::move(job)] { runGuarded(job); }, Qt::QueuedConnection);
}

void QtMainQueue::sync(std::function<void()> job)
{
    // A blocking queued call to the current thread would deadlock, so here the job runs at once,
    // ahead of jobs already queued.
    if (isMainThread()) {
        runGuarded(job);
        return;
    }
    QMetaObject::invokeMethod(
        context_.get(), [&job] { runGuarded(job); }, Qt::BlockingQueuedConnection);
}

bool QtMainQueue::isMainThread() const { return QThread::currentThread() == context_->thread(); }

} // namespace stowra
