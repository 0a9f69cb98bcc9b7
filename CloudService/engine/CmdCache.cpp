/*
 * Turns a cache entry into JSON and back, using the same keys both ways. The in-use flag is not
 * written, so a restored entry starts as not in use.
 */
#include "CloudService/engine/CmdCache.h"

#include "CloudService/formats/ArchiveFields.h"

namespace stowra {

nlohmann::json CmdCache::toArchive() const
{
    nlohmann::json j = nlohmann::json::object();
    j["url"] = url;
    // Stored as whole milliseconds since the clock's epoch; anything finer is cut off, so 1.2345 s
    // becomes 1234.
    j["date"] = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    j["size"] = size;
    j["fileName"] = fileName;
    archive::putText(j, "attachFileName", attachFileName);
    return j;
}

std::shared_ptr<CmdCache> CmdCache::fromArchive(const nlohmann::json& j)
{
    if (!j.is_object())
        return nullptr;
    auto entry = std::make_shared<CmdCache>();
    std::optional<std::string> url, fileName;
    archive::readText(j, "url", url);
    archive::readText(j, "fileName", fileName);
    // Only these two fields decide whether an entry comes back.
    if (!url || !fileName)
        return nullptr;
    entry->url = *url;
    entry->fileName = *fileName;
    std::int64_t millis = 0;
    archive::readInt(j, "date", millis);
    entry->date = TimePoint(std::chrono::milliseconds(millis));
    archive::readInt(j, "size", entry->size);
    archive::readText(j, "attachFileName", entry->attachFileName);
    return entry;
}

} // namespace stowra
