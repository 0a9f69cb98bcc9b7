/*
 * Copies commands, reports their progress and stores them on disk. Saving goes from toArchive
 * through archiveBytes to an atomic file write; read2Cmd goes the opposite way and ends in
 * fromArchive. A field that is to survive both copying and saving must be added to copy, toArchive
 * and fromArchive alike. Only the observer list is guarded by a mutex, so the other fields must
 * not change while a command is copied or archived.
 */
#include "CloudService/commands/CloudServiceCommand.h"

#include <algorithm>

#include "CloudService/formats/ArchiveDecoder.h"
#include "CloudService/formats/ArchiveFields.h"
#include "CloudService/files/AtomicFile.h"
#include "CloudService/records/Path.h"

namespace stowra {

// The parameter records are shared, so a change made through the copy shows in the original.
// localpath is copied too, so write2FileLocalPath on either one writes the same file.
CloudServiceCommandPtr CloudServiceCommand::copy() const
{
    auto c = std::make_shared<CloudServiceCommand>();
    c->commandId = commandId;
    c->commandType = commandType;
    c->applicationType = applicationType;
    c->retryCnt = retryCnt;
    c->inputParameter = inputParameter;
    c->outputParameter = outputParameter;
    c->commandErr = commandErr;
    c->commandRes = commandRes;
    c->userInfo = userInfo;
    c->userInfoObj = userInfoObj;
    c->postOrPut = postOrPut;
    c->executeMode = executeMode;
    c->uploadedSize = uploadedSize;
    c->localpath = localpath;
    c->commandRestringWhenErr = commandRestringWhenErr;
    return c;
}

// The value is stored before observers run, so one that calls progress() sees the new fraction
// unless another thread has set a later one. The snapshot shares ownership of the callbacks, so an
// observer removed meanwhile stays alive and may still get this one call.
void CloudServiceCommand::setProgress(float fraction)
{
    progress_.store(fraction);
    std::vector<std::shared_ptr<ProgressObserver>> observers;
    {
        std::lock_guard lock(observersMutex_);
        for (const auto& entry : observers_)
            observers.push_back(entry.second);
    }
    // Called outside the lock so that an observer may remove itself.
    for (const auto& observer : observers)
        (*observer)(fraction);
}

CloudServiceCommand::ObserverId CloudServiceCommand::addProgressObserver(ProgressObserver observer)
{
    std::lock_guard lock(observersMutex_);
    ObserverId id = nextObserverId_++;
    observers_.emplace_back(id, std::make_shared<ProgressObserver>(std::move(observer)));
    return id;
}

// An unknown id changes nothing. The call does not wait for a notification already under way, so
// what the observer uses must outlive that.
void CloudServiceCommand::removeProgressObserver(ObserverId id)
{
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

nlohmann::json CloudServiceCommand::toArchive() const
{
    nlohmann::json j = nlohmann::json::object();
    j["commandId"] = commandId;
    j["commandType"] = commandType;
    archive::putText(j, "applicationType", applicationType);
    j["retryCnt"] = retryCnt;
    if (inputParameter)
        j["inputParameter"] = inputParameter->toArchive();
    if (outputParameter)
        j["outputParameter"] = outputParameter->toArchive();
    // Only domain and code are stored; the reason text is lost, and an error read back has an
    // empty one.
    if (commandErr)
        j["commandErr"] = {{"domain", commandErr->domain}, {"code", commandErr->code}};
    j["commandRes"] = commandRes;
    j["userInfo"] = userInfo;
    if (userInfoObj)
        j["userInfoObj"] = archive::fromOptionValue(*userInfoObj);
    j["postOrPut"] = postOrPut;
    j["executeMode"] = executeMode;
    // Stored in a 32-bit slot: only the low 32 bits of the resume point survive.
    j["uploadedSize"] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(uploadedSize) & 0xffffffffu);
    archive::putText(j, "localpath", localpath);
    archive::putText(j, "commandRestringWhenErr", commandRestringWhenErr);
    return j;
}

// Input that is not an object gives a command with default values, not null. A missing parameter
// key keeps the empty record the constructor made, so a command saved with a null parameter comes
// back with an empty one.
CloudServiceCommandPtr CloudServiceCommand::fromArchive(const nlohmann::json& j)
{
    using archive::readInt;
    auto c = std::make_shared<CloudServiceCommand>();
    if (!j.is_object())
        return c;
    readInt(j, "commandId", c->commandId);
    readInt(j, "commandType", c->commandType);
    archive::readText(j, "applicationType", c->applicationType);
    readInt(j, "retryCnt", c->retryCnt);
    if (auto it = j.find("inputParameter"); it != j.end())
        c->inputParameter = CommandParameter::fromArchive(*it);
    if (auto it = j.find("outputParameter"); it != j.end())
        c->outputParameter = CommandParameter::fromArchive(*it);
    if (auto it = j.find("commandErr"); it != j.end() && it->is_object()) {
        ErrorValue error;
        std::optional<std::string> domain;
        archive::readText(*it, "domain", domain);
        readInt(*it, "code", error.code);
        error.domain = domain.value_or("");
        c->commandErr = error;
    }
    readInt(j, "commandRes", c->commandRes);
    readInt(j, "userInfo", c->userInfo);
    if (auto it = j.find("userInfoObj"); it != j.end())
        c->userInfoObj = archive::toOptionValue(*it);
    readInt(j, "postOrPut", c->postOrPut);
    readInt(j, "executeMode", c->executeMode);
    std::uint64_t uploaded = 0;
    readInt(j, "uploadedSize", uploaded);
    // Read as unsigned and masked, so the result lies between 0 and 4294967295 and cannot turn
    // negative.
    c->uploadedSize = static_cast<std::int64_t>(uploaded & 0xffffffffu);
    archive::readText(j, "localpath", c->localpath);
    archive::readText(j, "commandRestringWhenErr", c->commandRestringWhenErr);
    return c;
}

std::vector<std::uint8_t> CloudServiceCommand::archiveBytes() const
{
    nlohmann::json root = nlohmann::json::object();
    root["Data"] = toArchive();
    return nlohmann::json::to_cbor(root);
}

// The command's own localpath is not set here; a caller that wants later updates to go to this
// file must store the returned path there.
std::string CloudServiceCommand::write2File(bool keep) const
{
    const std::string category = keep ? std::string("do_not_delete_") + "command" + "/cmd" : std::string("cmd");
    const std::string path = Path::fullPathOfTempFile(Path::randomName() + ".cmd", category);
    AtomicFile::write(path, archiveBytes());
    return path;
}

void CloudServiceCommand::write2FileLocalPath() const
{
    if (localpath && !localpath->empty())
        AtomicFile::write(*localpath, archiveBytes());
}

CloudServiceCommandPtr CloudServiceCommand::read2Cmd(const std::string& path)
{
    auto content = AtomicFile::read(path);
    if (!content || content->empty())
        return nullptr;
    const auto root = ArchiveDecoder::decode(*content);
    if (!root || !root->is_object())
        return nullptr;
    // Checked here because fromArchive would turn a damaged entry into a default command instead
    // of reporting none. The localpath of the result is the archived one, not the path given here.
    auto data = root->find("Data");
    if (data == root->end() || !data->is_object())
        return nullptr;
    return fromArchive(*data);
}

} // namespace stowra
