/*
 * Converts a command's parameters to JSON and back so that a command can be stored and restored.
 * Both directions use the same key names, so a key changed on one side must be changed on the
 * other. Absent fields and fields of the wrong type are tolerated when reading.
 */
#include "CloudService/commands/CommandParameter.h"

#include "CloudService/formats/ArchiveFields.h"

namespace stowra {

nlohmann::json CommandParameter::toArchive() const
{
    using archive::putText;
    nlohmann::json j = nlohmann::json::object();
    putText(j, "authString", authString);
    putText(j, "pathName", pathName);
    putText(j, "localFileName", localFileName);
    putText(j, "remoteFileName", remoteFileName);
    // A JSON binary value survives only in binary encodings such as CBOR; after a trip through
    // JSON text it would no longer pass the is_binary test in fromArchive.
    if (memoryData)
        j["memoryData"] = nlohmann::json::binary(*memoryData);
    // A null list writes no key while an empty list writes [], so the difference survives a round
    // trip. Null records are dropped: three entries with one null are stored as two.
    if (fileInfo) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& record : *fileInfo)
            if (record)
                list.push_back(record->toArchive());
        j["fileInfo"] = std::move(list);
    }
    putText(j, "displayName", displayName);
    if (cmdOption)
        j["cmdOption"] = archive::fromOptions(*cmdOption);
    return j;
}

std::shared_ptr<CommandParameter> CommandParameter::fromArchive(const nlohmann::json& j)
{
    using archive::readText;
    auto p = std::make_shared<CommandParameter>();
    // Anything but an object yields an empty parameter, never null, so callers can use the result
    // directly.
    if (!j.is_object())
        return p;
    readText(j, "authString", p->authString);
    readText(j, "pathName", p->pathName);
    readText(j, "localFileName", p->localFileName);
    readText(j, "remoteFileName", p->remoteFileName);
    if (auto it = j.find("memoryData"); it != j.end() && it->is_binary())
        p->memoryData = makeBytes(Bytes(it->get_binary().begin(), it->get_binary().end()));
    if (auto it = j.find("fileInfo"); it != j.end() && it->is_array()) {
        p->fileInfo = makeFileInfoList();
        for (const auto& record : *it)
            p->fileInfo->push_back(fileInformation::fromArchive(record));
    }
    readText(j, "displayName", p->displayName);
    if (auto it = j.find("cmdOption"); it != j.end() && it->is_object())
        p->cmdOption = archive::toOptions(*it);
    return p;
}

} // namespace stowra
