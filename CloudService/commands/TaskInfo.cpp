/*
 * Stores a queue entry as a JSON object and rebuilds it with the same four keys.
 */
#include "CloudService/commands/TaskInfo.h"

#include "CloudService/formats/ArchiveFields.h"

namespace stowra {

nlohmann::json TaskInfo::toArchive() const
{
    nlohmann::json j = nlohmann::json::object();
    archive::putText(j, "displayName", displayName);
    archive::putText(j, "fileName", fileName);
    j["progress"] = progress;
    j["filesize"] = filesize;
    return j;
}

std::shared_ptr<TaskInfo> TaskInfo::fromArchive(const nlohmann::json& j)
{
    auto task = std::make_shared<TaskInfo>();
    // Input that is not an object gives a default entry with no names, progress 0 and size 0,
    // rather than a null pointer.
    if (!j.is_object())
        return task;
    archive::readText(j, "displayName", task->displayName);
    archive::readText(j, "fileName", task->fileName);
    archive::readFloat(j, "progress", task->progress);
    archive::readInt(j, "filesize", task->filesize);
    return task;
}

} // namespace stowra
