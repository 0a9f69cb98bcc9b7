/*
 * Steps the process-wide upload wait after each answered piece.
 */
#include "CloudService/protocol/UploadRetryWait.h"

#include <algorithm>

namespace stowra {

int UploadRetryWait::afterAnswer(long httpStatus)
{
    // After a 416, 6 doubles to 12 and becomes 60, while 1920 doubles to 3840 and is capped.
    int doubled = seconds_.load() * 2;
    if (doubled == 12)
        doubled = 60;
    doubled = std::min(doubled, kMaximumSeconds);
    const int next = httpStatus == 416 ? doubled : kInitialSeconds;
    seconds_.store(next);
    return next;
}

std::shared_ptr<UploadRetryWait> UploadRetryWait::processWide()
{
    static const std::shared_ptr<UploadRetryWait> wait = std::make_shared<UploadRetryWait>();
    return wait;
}

} // namespace stowra
