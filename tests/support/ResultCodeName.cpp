/*
 * Turns a result code into the spelling of its constant by a linear search of a fixed table, and
 * falls back to a text made from the number.
 */
#include "tests/support/ResultCodeName.h"

#include "CloudService/records/ResultCode.h"

#include <utility>

namespace stowra::test {

std::string resultCodeName(int code)
{
    using namespace ResultCode;
    // The values come from the constants themselves, so renumbering them needs no change here, but
    // a new constant needs its own row or it shows as a number.
    static const std::pair<int, const char*> kNames[] = {
        {NotRun, "NotRun"},
        {Success, "Success"},
        {Failure, "Failure"},
        {NetworkUnreachable, "NetworkUnreachable"},
        {Cancelled, "Cancelled"},
        {Conflict, "Conflict"},
        {NotModified, "NotModified"},
        {BeingUpdated, "BeingUpdated"},
        {StorageFull, "StorageFull"},
        {NotFound, "NotFound"},
        {TooLarge, "TooLarge"},
        {UploadPositionDiffers, "UploadPositionDiffers"},
        {CannotConnect, "CannotConnect"},
        {ResourceChanged, "ResourceChanged"},
        {PasswordChangeRefused, "PasswordChangeRefused"},
        {DeviceNotAuthorised, "DeviceNotAuthorised"},
        {CachedCopyMissing, "CachedCopyMissing"},
        {ServerError, "ServerError"},
        {TimedOut, "TimedOut"},
        {AccountSuspended, "AccountSuspended"},
        {Gone, "Gone"},
        {IsCopySource, "IsCopySource"},
        {IsCopyDest, "IsCopyDest"},
        {NotAcceptable, "NotAcceptable"},
        {BadRequest, "BadRequest"},
        {UnrecognisedError, "UnrecognisedError"},
    };
    for (const auto& [value, name] : kNames) {
        if (value == code) {
            return name;
        }
    }
    // A value without a row still gets a distinct name: an unlisted 9999 would come out as
    // Code9999.
    return "Code" + std::to_string(code);
}

} // namespace stowra::test
