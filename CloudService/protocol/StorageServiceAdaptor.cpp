/*
 * Keeps the adaptor's two error records under one mutex. Readers get copies and writers replace
 * the whole value, so with several operations running at once the last writer's error is the one
 * seen.
 */
#include "CloudService/protocol/StorageServiceAdaptor.h"

namespace stowra {

OptionalError StorageServiceAdaptor::storageDetailErr() const
{
    std::lock_guard lock(errorMutex_);
    return storageDetailErr_;
}

void StorageServiceAdaptor::setStorageDetailErr(OptionalError error)
{
    std::lock_guard lock(errorMutex_);
    storageDetailErr_ = std::move(error);
}

std::optional<std::string> StorageServiceAdaptor::errResponseString() const
{
    std::lock_guard lock(errorMutex_);
    return errResponseString_;
}

void StorageServiceAdaptor::setErrResponseString(std::optional<std::string> text)
{
    std::lock_guard lock(errorMutex_);
    errResponseString_ = std::move(text);
}

} // namespace stowra
